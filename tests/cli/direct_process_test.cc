// The direct data commands run as processes against the local service: exact
// stdout, stderr and exit status. Expected reports are golden files made from
// the service's fixed day and reviewed.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "build_settings.h"
#include "support/golden.h"
#include "support/local_service.h"
#include "support/node_server.h"
#include "support/process.h"

namespace kelvra::testing {
namespace {

using Json = nlohmann::json;

// The program's JSON layout: 2-blank indentation, sorted names, <, > and &
// escaped, one final line feed.
void ExpectProgramJson(const std::string& out) {
  ASSERT_TRUE(out.ends_with("}\n") || out.ends_with("]\n")) << out;
  std::string again = Json::parse(out).dump(2);  // nlohmann objects are sorted maps
  std::string escaped;
  for (char c : again) {
    escaped += c == '<'   ? "\\u003c"
               : c == '>' ? "\\u003e"
               : c == '&' ? "\\u0026"
                          : std::string(1, c);
  }
  EXPECT_EQ(out, escaped + "\n");
  EXPECT_EQ(out.find_first_of("<>&"), std::string::npos);
}

// --- the service and the process -------------------------------------------

ProcessResult Kelvra(std::vector<std::string> args, const Env& extra,
                     const std::function<void(ProcessOptions&)>& adjust = {}) {
  TempDir home;
  ProcessOptions options;
  options.args = std::move(args);
  options.env = IsolatedEnv(home.path(), {{"KELVRA_KEY", LocalService::GoodKey()}});
  for (const auto& [name, value] : extra) options.env[name] = value;
  if (adjust) adjust(options);
  return RunProcess(KelvraBinary(), options);
}

std::vector<std::string> With(std::vector<std::string> args, const std::string& more) {
  args.push_back(more);
  return args;
}

// Runs `args` with --json and checks that layout, then checks the report
// against its golden file.
void ExpectReport(const LocalService& service, const std::vector<std::string>& args,
                  const std::string& golden) {
  Env env = {{"KELVRA_ENDPOINT", service.endpoint()}};
  auto json = Kelvra(With(args, "--json"), env);
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  ExpectProgramJson(json.out);
  auto report = Kelvra(args, env);
  EXPECT_EQ(report.out, Golden(golden, report.out));
  EXPECT_EQ(report.err, "");
  EXPECT_EQ(report.status, 0);
}

class Direct : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new LocalService({"--debug"}); }
  static void TearDownTestSuite() { delete service_; }

  static ProcessResult Run(std::vector<std::string> args, Env extra = {},
                           const std::function<void(ProcessOptions&)>& adjust = {}) {
    extra.emplace("KELVRA_ENDPOINT", service_->endpoint());
    return Kelvra(std::move(args), extra, adjust);
  }

  static LocalService* service_;
};

LocalService* Direct::service_ = nullptr;

TEST_F(Direct, ReportsMatchTheirGoldenFiles) {
  struct Case {
    std::vector<std::string> args;
    std::string golden;
  } cases[] = {
      {{"risk", "-33.87,151.21"}, "risk.txt"},
      {{"risk", "-33.87", "151.21"}, "risk.txt"},  // two guarded arguments
      {{"risk", "-3,-60", "--material", "very_sensitive"}, "risk-very-sensitive.txt"},
      {{"weather", "-33.87", "151.21", "--days", "3"}, "weather.txt"},
      {{"history", "-33.87,151.21", "--from", "2026-12-01", "--to", "2026-12-03"}, "history.txt"},
      // Up to the latest day there is; the start is 30 days before --to.
      {{"history", "-33.87,151.21", "--to", "2026-12-20"}, "history-latest.txt"},
      {{"flood", "-33.87,151.21", "--days", "2"}, "flood.txt"},
      {{"air", "-33.87, 151.21"}, "air.txt"},
      {{"status"}, "status.txt"},
      {{"tools"}, "tools.txt"},
      {{"scan", "https://example.invalid/mould.jpg"}, "scan-url.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    ExpectReport(*service_, c.args, c.golden);
  }
}

TEST_F(Direct, ScanSendsAPhotoFileAsBase64) {
  TempDir dir;
  std::string path = dir.path() + "/small.jpg";
  std::string bytes(1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::ofstream(path, std::ios::binary) << bytes;

  auto json = Run({"scan", path, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(Json::parse(json.out).at("data").at("bytes_received"), 1024);
  ExpectReport(*service_, {"scan", path}, "scan-file.txt");
}

// A pipe named as the photo is read like a file below the cap and refused
// above it. Devices and huge files are checked on the in-memory App.
TEST_F(Direct, ScanReadsPhotoFilesUpToACap) {
  long before = service_->RequestCount();
  auto endless = Run({"scan", "/dev/stdin"}, {}, [](ProcessOptions& o) {
    o.stdinText = std::string(64 * 1024 * 1024 + 1, 'x');
  });
  EXPECT_EQ(endless.err, "kelvra: photo is larger than 4 MiB even after shrinking; try a JPEG\n");
  EXPECT_EQ(endless.out, "");
  EXPECT_EQ(endless.status, 1);
  EXPECT_EQ(service_->RequestCount(), before);
  auto piped = Run({"scan", "/dev/stdin", "--json"}, {},
                   [](ProcessOptions& o) { o.stdinText = std::string(1024, 'p'); });
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(Json::parse(piped.out).at("data").at("bytes_received"), 1024);
}

// A file name that looks like a negative number reaches scan as it is.
TEST_F(Direct, ScanTakesAFileNamedLikeANegativeNumber) {
  TempDir dir;
  std::ofstream(dir.path() + "/-1.jpg", std::ios::binary) << std::string(512, 'n');
  auto inDir = [&](ProcessOptions& o) { o.workDir = dir.path(); };
  auto found = Run({"scan", "-1.jpg", "--json"}, {}, inDir);
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(Json::parse(found.out).at("data").at("bytes_received"), 512);
  auto missing = Run({"scan", "-2.jpg"}, {}, inDir);
  EXPECT_EQ(missing.err, "kelvra: open -2.jpg: no such file or directory\n");
  EXPECT_EQ(missing.status, 1);
}

// Output that cannot be written fails the command, whichever it is.
TEST_F(Direct, AFailedWriteToStandardOutputIsAnError) {
  const std::vector<std::string> commands[] = {
      {"risk", "1,2", "--json"}, {"risk", "1,2"}, {"mcp", "cursor"},
      {"tools", "--json"},       {"--version"},   {"logout"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    auto r = Run(args, {}, [](ProcessOptions& o) { o.stdoutPath = "/dev/full"; });
    EXPECT_EQ(r.err, "kelvra: write /dev/stdout: no space left on device\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(Direct, RefusedBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"risk", "91,0"}, "kelvra: latitude must be -90..90 and longitude -180..180\n"},
      {{"risk", "1", "2", "3"}, "kelvra: accepts between 1 and 2 arg(s), received 3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    long before = service_->RequestCount();
    auto r = Run(c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(service_->RequestCount(), before);
  }
  // The counter does see a command that reaches the service.
  long before = service_->RequestCount();
  EXPECT_EQ(Run({"status"}).status, 0);
  EXPECT_GT(service_->RequestCount(), before);
}

TEST_F(Direct, CallFailuresAreOneLine) {
  std::string unreachable = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/mcp";
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string err;
  } cases[] = {
      {{"risk", "-33.87,151.21"},
       {{"KELVRA_KEY", std::nullopt}},
       "kelvra: not signed in: run `kelvra login`\n"},
      {{"tools"}, {{"KELVRA_KEY", std::nullopt}}, "kelvra: not signed in: run `kelvra login`\n"},
      {{"status"},
       {{"KELVRA_KEY", std::string(build::kKeyPrefix) + "bad"}},
       "kelvra: your saved key was not accepted (it may have been revoked): run `kelvra login` "
       "to sign in with a new one\n"},
      {{"flood", "51.5,0"},
       {},
       "kelvra: get_flood_risk covers Australia only (latitude -44 to -10, longitude 112 to "
       "154); 51.5, 0 is outside it\n"},
      {{"air", "-33.87,151.21", "--endpoint", unreachable},
       {},
       "kelvra: Post \"" + unreachable + "\": connection refused\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto r = Run(c.args, c.env);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(DirectSse, StreamedAnswersGiveTheSameReports) {
  LocalService sse({"--sse"});
  ExpectReport(sse, {"status"}, "status.txt");
  ExpectReport(sse, {"tools"}, "tools.txt");
  ExpectReport(sse, {"air", "-33.87,151.21"}, "air.txt");
}

// Set-up from the endpoint variable, with no key and nothing listening; and
// an unknown client. Every client's lines are checked on the in-memory App.
TEST(Mcp, SetupNeedsNoKeyAndNoNetwork) {
  const Env offline = {{"KELVRA_KEY", std::nullopt}, {"KELVRA_ENDPOINT", "http://127.0.0.1:9/mcp"}};
  struct Case {
    std::string client, out, err;
    int status;
  } cases[] = {
      {"codex",
       "[mcp_servers.vandrel]\nurl = \"http://127.0.0.1:9/mcp\"\nbearer_token_env_var = "
       "\"KELVRA_KEY\"\n",
       "", 0},
      {"Cursor", "",
       "kelvra: unknown client \"Cursor\": use claude-code, cursor, windsurf, codex or "
       "claude-desktop\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client);
    auto r = Kelvra({"mcp", c.client}, offline);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

}  // namespace
}  // namespace kelvra::testing
