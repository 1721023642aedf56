// kelvra.exe as a process under Wine, against the local service and the
// scripted model on the Linux side of loopback. Where the Linux build's
// output is fixed by its own tests, the Windows program is held to the same
// bytes by running both with the same arguments and environment.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "support/node_server.h"
#include "windows/exe_fixture.h"

namespace kelvra::testing {
namespace {

using Json = nlohmann::json;

TEST_F(WindowsExe, Version) {
  auto r = RunExe({"--version"});
  EXPECT_EQ(r.out, std::string("kelvra version ") + build::kVersion + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(WindowsExe, DirectCommandsMatchTheLinuxBuild) {
  const std::vector<std::vector<std::string>> cases = {
      {"risk", "-33.87,151.21"},
      {"risk", "-33.87", "151.21", "--json"},
      {"weather", "-33.87,151.21", "--days", "3"},
      {"status"},
      {"tools"},
  };
  for (const auto& args : cases) ExpectSameAsLinux(args);
}

TEST_F(WindowsExe, ErrorsEndWithStatusOne) {
  const std::vector<std::vector<std::string>> cases = {
      {"risk", "91,0"},
      {"scan"},
      {"nonsense"},
  };
  for (const auto& args : cases) ExpectSameAsLinux(args);
  ExpectSameAsLinux({"status"}, {{"KELVRA_KEY", "not-a-kelvra-key"}});  // refused by the service
  ExpectSameAsLinux(
      {"status"}, {{"KELVRA_ENDPOINT", "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) +
                                           "/mcp"}});  // connection refused
}

// Certificates are refused as the Linux build refuses them, in the same
// words. The test authority is named in SSL_CERT_FILE, so that libcurl checks
// the chain itself: Wine's Schannel accepts any certificate on its own.
TEST_F(WindowsExe, RefusedCertificatesAreNamedAsOnLinux) {
  TempDir ours, theirs;
  for (const TempDir* dir : {&ours, &theirs}) {
    ProcessOptions make;
    make.args = {dir->path()};
    auto made = RunProcess(KELVRA_TLS_DIR "/make_test_ca.sh", make);
    ASSERT_EQ(made.status, 0) << made.err;
  }
  auto front = [&](const std::string& cert) {
    return std::make_unique<NodeServer>(
        "../tests/tls/https_front.mjs",
        std::vector<std::string>{"--cert", ours.path() + "/" + cert + ".pem", "--key",
                                 ours.path() + "/" + cert + ".key", "--target", service_->base()});
  };
  const auto good = front("good"), otherHost = front("otherhost");
  struct Case {
    const NodeServer& front;
    const TempDir& authority;
    std::string refusal;  // "" when the certificate is taken
  } cases[] = {
      {*good, ours, ""},
      {*good, theirs, "tls: certificate signed by unknown authority"},
      {*otherHost, ours, "tls: certificate is not valid for localhost"},
  };
  for (const Case& c : cases) {
    const std::string port = c.front.url().substr(c.front.url().rfind(':'));
    const Env env = {{"KELVRA_ENDPOINT", "https://localhost" + port + "/mcp"},
                     {"SSL_CERT_FILE", c.authority.path() + "/ca.pem"}};
    SCOPED_TRACE(c.refusal);
    auto windows = RunExe({"status"}, env);
    EXPECT_EQ(windows.status, c.refusal.empty() ? 0 : 1);
    EXPECT_NE(windows.err.find(c.refusal), std::string::npos) << windows.err;
    auto linux = RunLinux({"status"}, env);
    EXPECT_EQ(windows.out, linux.out);
    EXPECT_EQ(windows.err, linux.err);
  }
}

TEST_F(WindowsExe, LoginKeepsTheKeyInTheCredentialStore) {
  const Env noKey = {{"KELVRA_KEY", std::nullopt}};
  auto cleared = RunExe({"logout"}, noKey);
  ASSERT_EQ(cleared.status, 0) << cleared.err;

  auto login = RunExe({"login"}, noKey, LocalService::GoodKey() + "\n");
  ASSERT_EQ(login.status, 0) << login.err;
  EXPECT_NE(login.out.find("Signed in."), std::string::npos) << login.out;

  auto whoami = RunExe({"whoami"}, noKey);
  EXPECT_EQ(whoami.status, 0) << whoami.err;
  const std::string key = LocalService::GoodKey();
  EXPECT_NE(whoami.out.find(key.substr(key.size() - 4)), std::string::npos) << whoami.out;
  // The credential store took it: the fallback file was not written.
  EXPECT_FALSE(std::filesystem::exists(WineAppData() + "/kelvra/credentials"));

  auto logout = RunExe({"logout"}, noKey);
  EXPECT_EQ(logout.status, 0) << logout.err;
  auto after = RunExe({"whoami"}, noKey);
  EXPECT_EQ(after.status, 1);
  EXPECT_EQ(after.err, "kelvra: not signed in: run `kelvra login`\n");
}

TEST_F(WindowsExe, AskWithOneToolRound) {
  const std::string question = "Is mould likely in Bondi this week?";
  model_->Reset();
  auto windows = RunExe({"ask", question});
  ASSERT_EQ(windows.status, 0) << windows.err;
  Json chats = Json::array();
  for (const Json& request : model_->Requests()) {
    if (request.at("path") == "/api/chat") chats.push_back(request);
  }
  ASSERT_EQ(chats.size(), 2u) << chats.dump();  // the tool call, then the answer
  const std::string second = chats.at(1).dump();
  EXPECT_NE(second.find("\"role\":\"tool\""), std::string::npos) << second;
  auto linux = RunLinux({"ask", question});
  EXPECT_EQ(windows.out, linux.out);
}

TEST_F(WindowsExe, ScanReadsAPhotoWithANonAsciiName) {
  TempDir dir;
  const std::string path = dir.path() + "/fotó 中.jpg";
  // CR, LF and Ctrl-Z among the bytes: a text-mode read would change them.
  std::string bytes(1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::ofstream(path, std::ios::binary) << bytes;

  auto windows = RunExe({"scan", OnDriveZ(path), "--json"});
  ASSERT_EQ(windows.status, 0) << windows.err;
  EXPECT_EQ(Json::parse(windows.out).at("data").at("bytes_received"), 1024);
  auto linux = RunLinux({"scan", path, "--json"});
  EXPECT_EQ(windows.out, linux.out);

  auto missing = RunExe({"scan", OnDriveZ(dir.path() + "/ß.jpg")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.err.starts_with("kelvra: open Z:")) << missing.err;
}

}  // namespace
}  // namespace kelvra::testing
