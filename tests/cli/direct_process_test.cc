// The direct data commands run as processes against the local service: exact
// stdout, stderr and exit status. Expected reports are rendered here from the
// service's own --json answer, so the layout is checked byte for byte without
// hard-coding the synthetic figures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "support/local_service.h"
#include "support/node_server.h"
#include "support/process.h"

namespace kelvra::testing {
namespace {

using Json = nlohmann::json;

// --- independent rendering of the report formats ---------------------------

std::string Num(const Json& v) {
  if (v.is_null()) return "–";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  double d = v.get<double>();
  if (d == std::trunc(d) && std::fabs(d) < 9e18) return std::to_string(static_cast<long long>(d));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", d);
  return buf;
}

// Pads to `width` code points (UTF-8 continuation bytes do not count).
std::string Pad(const std::string& s, size_t width, bool alignLeft) {
  size_t chars = 0;
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  std::string fill(chars < width ? width - chars : 0, ' ');
  return alignLeft ? s + fill : fill + s;
}

std::string Footer(const Json& env) {
  std::string s = "\n";
  for (const char* name : {"attribution", "notices"})
    for (const Json& line : env.at(name)) s += "  " + Num(line) + "\n";
  return s + "  " + Num(env.at("caveat")) + "\n";
}

std::string Table(const Json& daily, const std::vector<std::string>& members,
                  const std::vector<std::string>& labels) {
  std::string s = "  " + Pad("Date", 12, true);
  for (const auto& label : labels) s += Pad(label, 12, false);
  s += "\n";
  for (size_t i = 0; i < daily.at("time").size(); ++i) {
    s += "  " + Pad(Num(daily.at("time")[i]), 12, true);
    for (const auto& m : members) s += Pad(Num(daily.at(m).at(i)), 12, false);
    s += "\n";
  }
  return s;
}

using Render = std::function<std::string(const Json& env, const std::string& where)>;

std::string Risk(const Json& env, const std::string& where) {
  const Json& d = env.at("data");
  const Json& s = d.at("summary");
  auto label = [&](const Json& index) {
    return " (" +
           d.at("scale")
               .at(static_cast<size_t>(index.get<double>()))
               .at("label")
               .get<std::string>() +
           ")";
  };
  std::string out = "Mould risk at " + where + " · " + Num(d.at("material_class")) + " surfaces\n";
  out += "  Index today         " + Num(s.at("index_today")) + label(s.at("index_today")) + "\n";
  out += "  Index in 7 days     " + Num(s.at("index_day7")) + label(s.at("index_day7")) + "\n";
  out += "  Trend               " + Num(s.at("trend")) + "\n";
  out += "  Peak, last 30 days  " + Num(s.at("peak_index_30d")) + "\n";
  out += "  Visible growth      " +
         (s.at("days_to_visible").is_null() ? "not expected within the forecast"
                                            : Num(s.at("days_to_visible")) + " days") +
         "\n";
  if (d.at("history_available") != true)
    out += "  Forecast only: weather history covers Australia.\n";
  return out + Footer(env);
}

std::string Weather(const Json& env, const std::string& where) {
  return "Forecast for " + where + "\n" +
         Table(env.at("data").at("daily"),
               {"temperature_2m_min", "temperature_2m_max", "relative_humidity_2m_mean",
                "precipitation_sum"},
               {"Min °C", "Max °C", "Humidity %", "Rain mm"}) +
         Footer(env);
}

std::string History(const Json& env, const std::string& where) {
  return "Weather history for " + where + "\n" +
         Table(env.at("data").at("daily"),
               {"temperature_2m_mean", "relative_humidity_2m_mean",
                "relative_humidity_hours_above_80", "precipitation_sum"},
               {"Mean °C", "Humidity %", "Hrs >80%", "Rain mm"}) +
         Footer(env);
}

std::string Flood(const Json& env, const std::string& where) {
  const Json& d = env.at("data");
  const Json& worst = d.at("max_return_period_exceeded");
  return "River flood forecast near " + where + "\n" + "  Nearest river cell " +
         Num(d.at("snapped").at("distance_km")) + " km away, catchment " +
         Num(d.at("snapped").at("upstream_area_km2")) + " km²\n" +
         "  Highest return period exceeded: " + (worst.is_null() ? "none" : Num(worst)) + "\n\n" +
         Table(d.at("daily"), {"discharge", "exceeds"}, {"m³/s", "Exceeds"}) + Footer(env);
}

std::string Air(const Json& env, const std::string& where) {
  std::string out = "Air quality now at " + where + "\n";
  const std::pair<const char*, const char*> order[] = {
      {"pm2_5", "PM2.5"}, {"pm10", "PM10"}, {"o3", "Ozone"},         {"no2", "NO₂"},
      {"so2", "SO₂"},     {"co", "CO"},     {"hcho", "Formaldehyde"}};
  const Json& now = env.at("data").at("now");
  for (auto [key, label] : order) {
    if (!now.contains(key)) continue;
    out += "  " + Pad(label, 14, true) + " " + Pad(Num(now[key].at("value")), 8, false) +
           " µg/m³  " + Num(now[key].at("band")) + "\n";
  }
  return out + Footer(env);
}

std::string Status(const Json& env, const std::string&) {
  const Json& d = env.at("data");
  return "Data freshness\n  Forecast run          " + Num(d.at("latest_run")) +
         "\n  History complete to   " + Num(d.at("history_latest_complete_date")) +
         "\n  Air-quality run       " + Num(d.at("air_latest_run")) + "\n";
}

std::string Tools(const Json& tools, const std::string&) {
  std::string out;
  for (const Json& t : tools)
    out += "  " + Pad(t.at("name").get<std::string>(), 24, true) + "  " +
           t.value("title", std::string()) + "\n";
  return out;
}

std::string Scan(const Json& env, const std::string&) {
  const std::map<std::string, std::string> headings = {
      {"has_mould", "Mould likely visible"},
      {"no_mould", "No visible mould detected"},
      {"uncertain", "Uncertain: take a closer photo or ask a professional"}};
  char line[64];
  std::snprintf(line, sizeof line, "  Mould probability %.0f%%\n",
                env.at("data").at("mould_probability").get<double>() * 100);
  return headings.at(env.at("data").at("label").get<std::string>()) + "\n" + line + Footer(env);
}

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

using Env = std::map<std::string, std::optional<std::string>>;

ProcessResult Kelvra(std::vector<std::string> args, const Env& extra,
                     const std::function<void(ProcessOptions&)>& adjust = {}) {
  TempDir home;
  ProcessOptions options;
  options.args = std::move(args);
  options.env = {{"HOME", home.path()},
                 {"XDG_CONFIG_HOME", std::nullopt},
                 {"NO_COLOR", std::nullopt},
                 {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                 {"KELVRA_KEY", LocalService::GoodKey()},
                 {"KELVRA_ENDPOINT", std::nullopt}};
  for (const auto& [name, value] : extra) options.env[name] = value;
  if (adjust) adjust(options);
  return RunProcess(KelvraBinary(), options);
}

std::vector<std::string> With(std::vector<std::string> args, const std::string& more) {
  args.push_back(more);
  return args;
}

// Runs `args` with --json, checks that layout, then checks the report
// against the one rendered from that envelope.
void ExpectReport(const LocalService& service, const std::vector<std::string>& args,
                  const Render& render, const std::string& where) {
  Env env = {{"KELVRA_ENDPOINT", service.endpoint()}};
  auto json = Kelvra(With(args, "--json"), env);
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  ExpectProgramJson(json.out);
  auto report = Kelvra(args, env);
  EXPECT_EQ(report.out, render(Json::parse(json.out), where));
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

  // Requests the service has received so far (not capped, unlike the log).
  static long Requests() {
    return Json::parse(HttpExchange(service_->base(), "GET", "/debug/stats"))
        .at("requests")
        .get<long>();
  }

  static LocalService* service_;
};

LocalService* Direct::service_ = nullptr;

const std::string kSydney = "-33.8700, 151.2100";

TEST_F(Direct, ReportsMatchTheServicesEnvelopeByteForByte) {
  struct Case {
    std::vector<std::string> args;
    Render render;
    std::string where;
  } cases[] = {
      {{"risk", "-33.87,151.21"}, Risk, kSydney},
      {{"risk", "-33.87", "151.21"}, Risk, kSydney},  // two guarded arguments
      {{"risk", "-3,-60", "--material", "very_sensitive"}, Risk, "-3.0000, -60.0000"},
      {{"weather", "-33.87", "151.21", "--days", "3"}, Weather, kSydney},
      {{"history", "-33.87,151.21", "--from", "2026-12-01", "--to", "2026-12-03"},
       History,
       kSydney},
      {{"history", "-33.87,151.21"}, History, kSydney},  // up to the latest day there is
      {{"flood", "-33.87,151.21", "--days", "2"}, Flood, kSydney},
      {{"air", "-33.87, 151.21"}, Air, kSydney},
      {{"status"}, Status, ""},
      {{"tools"}, Tools, ""},
      {{"scan", "https://example.invalid/mould.jpg"}, Scan, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    ExpectReport(*service_, c.args, c.render, c.where);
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
  ExpectReport(*service_, {"scan", path}, Scan, "");
}

// A photo file is read only up to a cap, whatever it turns out to be: a
// device, a pipe or a huge file is refused without filling memory, while a
// pipe below the cap is read like a file.
TEST_F(Direct, ScanReadsPhotoFilesUpToACap) {
  TempDir dir;
  const std::string huge = dir.path() + "/huge.jpg";
  std::ofstream(huge).close();
  ASSERT_EQ(truncate(huge.c_str(), 200'000'000), 0);  // sparse: costs no disk
  const std::string tooLarge =
      "kelvra: photo is larger than 4 MiB even after shrinking; try a JPEG\n";
  struct Case {
    std::string source, input;
  } cases[] = {
      {"/dev/zero", ""},
      {huge, ""},
      {"/dev/stdin", std::string(64 * 1024 * 1024 + 1, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    long before = Requests();
    auto r = Run({"scan", c.source}, {}, [&](ProcessOptions& o) { o.stdinText = c.input; });
    EXPECT_EQ(r.err, tooLarge);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Requests(), before);
  }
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
  TempDir dir;
  std::string missing = dir.path() + "/missing.jpg";
  std::string big = dir.path() + "/big.bin";
  std::string noise(5'000'000, '\0');
  std::mt19937 gen(7);
  for (char& b : noise) b = static_cast<char>(gen());
  noise[0] = 'x';  // neither a JPEG nor a PNG signature
  std::ofstream(big, std::ios::binary) << noise;

  const std::string shape =
      "kelvra: give a location as \"latitude,longitude\", for example -33.87,151.21\n";
  const std::string range = "kelvra: latitude must be -90..90 and longitude -180..180\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"risk", "91,0"}, range},
      {{"risk", "1"}, shape},
      {{"risk", "1,2,3"}, shape},
      {{"risk", "abc,1"}, range},
      {{"flood", "-33.87;151.21"}, shape},
      {{"risk", "1", "2", "3"}, "kelvra: accepts between 1 and 2 arg(s), received 3\n"},
      {{"weather", "-33.87,151.21", "--days", "-3"},
       "kelvra: invalid argument \"\\x00-3\" for \"--days\" flag: strconv.ParseInt: parsing "
       "\"\\x00-3\": invalid syntax\n"},
      {{"scan"}, "kelvra: accepts 1 arg(s), received 0\n"},
      {{"scan", missing}, "kelvra: open " + missing + ": no such file or directory\n"},
      {{"scan", big}, "kelvra: photo is larger than 4 MiB even after shrinking; try a JPEG\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    long before = Requests();
    auto r = Run(c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Requests(), before);
  }
  // The counter does see a command that reaches the service.
  long before = Requests();
  EXPECT_EQ(Run({"status"}).status, 0);
  EXPECT_GT(Requests(), before);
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
       {{"KELVRA_KEY", "kvr_live_bad"}},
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
  ExpectReport(sse, {"status"}, Status, "");
  ExpectReport(sse, {"tools"}, Tools, "");
  ExpectReport(sse, {"air", "-33.87,151.21"}, Air, kSydney);
}

TEST(Mcp, SetupNeedsNoKeyAndNoNetwork) {
  const std::string endpoint = "http://h/mcp?a=1&b=2";
  const Env offline = {{"KELVRA_KEY", std::nullopt}, {"KELVRA_ENDPOINT", "http://127.0.0.1:9/mcp"}};
  struct Case {
    std::string client;
    std::string out;
  } cases[] = {
      {"claude-code",
       "claude mcp add --transport http vandrel http://h/mcp?a=1&b=2 --header \"Authorization: "
       "Bearer $KELVRA_KEY\"\n"},
      {"codex",
       "[mcp_servers.vandrel]\nurl = \"http://h/mcp?a=1&b=2\"\nbearer_token_env_var = "
       "\"KELVRA_KEY\"\n"},
      {"cursor",
       "{\n  \"mcpServers\": {\n    \"vandrel\": {\n      \"headers\": {\n        "
       "\"Authorization\": \"Bearer ${KELVRA_KEY}\"\n      },\n      \"url\": "
       "\"http://h/mcp?a=1\\u0026b=2\"\n    }\n  }\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client);
    auto r = Kelvra({"mcp", c.client, "--endpoint", endpoint}, offline);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  auto cursor = Kelvra({"mcp", "cursor", "--endpoint", endpoint}, offline).out;
  for (const char* same : {"windsurf", "claude-desktop"})
    EXPECT_EQ(Kelvra({"mcp", same, "--endpoint", endpoint}, offline).out, cursor) << same;

  // Without --endpoint the variable is written in.
  EXPECT_EQ(Kelvra({"mcp", "codex"}, offline).out,
            "[mcp_servers.vandrel]\nurl = \"http://127.0.0.1:9/mcp\"\nbearer_token_env_var = "
            "\"KELVRA_KEY\"\n");

  auto unknown = Kelvra({"mcp", "Cursor"}, offline);
  EXPECT_EQ(unknown.err,
            "kelvra: unknown client \"Cursor\": use claude-code, cursor, windsurf, codex or "
            "claude-desktop\n");
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.status, 1);
}

}  // namespace
}  // namespace kelvra::testing
