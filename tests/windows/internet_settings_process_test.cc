// kelvra.exe and the proxy a user chose in the Windows proxy settings: the
// values are written into the Wine prefix's Internet Settings by reg.exe, as
// the settings page writes them, and removed again around every test so that
// no other program of the prefix meets them.
#include <nlohmann/json.hpp>

#include "support/node_server.h"
#include "windows/exe_fixture.h"

namespace kelvra::testing {
namespace {

constexpr char kKey[] = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings)";
constexpr const char* kValues[] = {"ProxyEnable", "ProxyServer", "ProxyOverride"};
// Names no resolver knows: only the proxy stand-in reaches them.
constexpr char kMadeUpHost[] = "service.kelvra.test";
constexpr char kMadeUpLocalName[] = "kelvra-service";

class InternetSettings : public WindowsExe {
 protected:
  static void SetUpTestSuite() {
    WindowsExe::SetUpTestSuite();
    const std::vector<std::string> relayToService = {"--forward", service_->base()};
    proxy_ = new NodeServer("test-support/proxy.mjs", relayToService);
    otherProxy_ = new NodeServer("test-support/proxy.mjs", relayToService);
  }
  static void TearDownTestSuite() {
    delete otherProxy_;
    delete proxy_;
    WindowsExe::TearDownTestSuite();
  }
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }

  static ProcessResult Reg(std::vector<std::string> args) {
    ProcessOptions options;
    options.args = {"reg"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = {{"WINEDEBUG", "-all"}};
    return RunProcess(WineProgram(), options);
  }
  static void Write(const char* name, const std::string& data, const char* type = "REG_SZ") {
    auto written = Reg({"add", kKey, "/v", name, "/t", type, "/d", data, "/f"});
    ASSERT_EQ(written.status, 0) << name << ": " << written.err;
  }
  // The proxy settings as the settings page leaves them.
  static void Choose(const std::string& server, const std::string& bypass = "",
                     bool enabled = true) {
    Write("ProxyEnable", enabled ? "1" : "0", "REG_DWORD");
    Write("ProxyServer", server);
    Write("ProxyOverride", bypass);
  }
  static void Clear() {
    for (const char* name : kValues) (void)Reg({"delete", kKey, "/v", name, "/f"});
  }

  // `kelvra status` against the local service under the name `host`.
  ProcessResult StatusAt(const std::string& host, Env extra = {}) {
    extra["KELVRA_ENDPOINT"] = "http://" + host + "/mcp";
    return RunExe({"status"}, extra);
  }
  static std::string Address(const NodeServer& proxy) { return proxy.url().substr(7); }
  // How many requests `proxy` relayed so far.
  static size_t Relayed(const NodeServer& proxy) {
    return nlohmann::json::parse(HttpExchange(proxy.url(), "GET", "/debug/requests")).size();
  }
  static std::string NoSuchHost(const std::string& host) {
    return "kelvra: Post \"http://" + host + "/mcp\": no such host";
  }

  static NodeServer* proxy_;
  static NodeServer* otherProxy_;
};

NodeServer* InternetSettings::proxy_ = nullptr;
NodeServer* InternetSettings::otherProxy_ = nullptr;

TEST_F(InternetSettings, ARequestReachesAHostOnlyTheChosenProxyReaches) {
  const std::string dead = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  const std::string direct = RunLinux({"status"}).out;
  for (const std::string& server :
       {Address(*proxy_), "http=" + Address(*proxy_) + ";https=" + dead + ";socks=" + dead}) {
    SCOPED_TRACE(server);
    Choose(server);
    const size_t before = Relayed(*proxy_);
    auto r = StatusAt(kMadeUpHost);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, direct);
    EXPECT_GT(Relayed(*proxy_), before);
  }
}

TEST_F(InternetSettings, BypassedAndLoopbackHostsAreReachedDirectly) {
  const std::string port = service_->base().substr(service_->base().rfind(':'));
  struct Case {
    const char* bypass;
    bool enabled;
    std::string host;
    bool reached;  // else the name is looked up and not found
  } cases[] = {
      {"*.kelvra.test", true, kMadeUpHost, false},
      {"intranet.example;<local>", true, kMadeUpLocalName, false},
      {"", false, kMadeUpHost, false},
      {"", true, "127.0.0.1" + port, true},
      {"", true, "localhost" + port, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " bypassing " + c.bypass);
    Choose(Address(*proxy_), c.bypass, c.enabled);
    const size_t before = Relayed(*proxy_);
    auto r = StatusAt(c.host);
    EXPECT_EQ(r.status, c.reached ? 0 : 1) << r.err;
    if (!c.reached) {
      EXPECT_TRUE(r.err.starts_with(NoSuchHost(c.host))) << r.err;
    }
    EXPECT_EQ(Relayed(*proxy_), before);
  }
}

TEST_F(InternetSettings, TheProxyVariablesComeFirst) {
  Choose(Address(*proxy_));
  struct Case {
    Env env;
    bool throughOther;  // else straight to the name, which is not found
  } cases[] = {
      {{{"http_proxy", otherProxy_->url()}}, true},
      {{{"ALL_PROXY", otherProxy_->url()}}, true},
      // Naming a proxy for the other scheme alone still sets the settings aside.
      {{{"HTTPS_PROXY", otherProxy_->url()}}, false},
      // no_proxy names no proxy: the settings' proxy stays, without its hosts.
      {{{"no_proxy", "kelvra.test"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    const size_t before = Relayed(*proxy_), otherBefore = Relayed(*otherProxy_);
    auto r = StatusAt(kMadeUpHost, c.env);
    EXPECT_EQ(Relayed(*proxy_), before);
    if (c.throughOther) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_GT(Relayed(*otherProxy_), otherBefore);
    } else {
      EXPECT_TRUE(r.err.starts_with(NoSuchHost(kMadeUpHost))) << r.err;
    }
  }
}

}  // namespace
}  // namespace kelvra::testing
