// The binary's dealings with the network, run as a process against loopback
// servers: refused connections, proxies, closing the session and interrupts.
#include <httplib.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/fake_mcp.h"
#include "support/local_service.h"
#include "support/model_server.h"
#include "support/process.h"
#include "support/wait.h"

namespace kelvra::testing {
namespace {

using namespace std::chrono_literals;

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

int Count(const std::vector<std::string>& seen, const std::string& what) {
  int n = 0;
  for (const auto& s : seen) n += s.find(what) != std::string::npos;
  return n;
}

// The JSON-RPC methods the local service was sent, in order.
std::vector<std::string> RpcMethods(const LocalService& service) {
  std::vector<std::string> methods;
  for (const auto& entry : service.RequestLog())
    for (const auto& m : entry["rpc_methods"]) methods.push_back(m.get<std::string>());
  return methods;
}

// A data service that offers the mould tool and then stops answering: tool
// calls and the closing request are held until the test ends.
void Unresponsive(FakeServer& fake, Gate& gate) {
  fake.sessionId = "s-1";
  fake.onPost = [&gate](const Json& m, httplib::Response& res) {
    if (m.value("method", "") == "tools/list") {
      FakeServer::Reply(res, m, Json::parse(R"({"tools":[{"name":"get_mould_risk_index",
          "description":"Mould risk","annotations":{"readOnlyHint":true},
          "inputSchema":{"type":"object","properties":{"latitude":{"type":"number"},
          "longitude":{"type":"number"}}}}]})"));
      return;
    }
    gate.Arrive();
    res.status = 503;
  };
  fake.onDelete = [&gate](const httplib::Request&, httplib::Response&) { gate.Arrive(); };
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class NetworkProcess : public ::testing::Test {
 protected:
  ProcessOptions Options(std::vector<std::string> args, const Env& extra = {}) const {
    ProcessOptions options;
    options.args = std::move(args);
    options.env = IsolatedEnv(home_.path());
    options.env["KELVRA_KEY"] = LocalService::GoodKey();
    for (const auto& [name, value] : extra) options.env[name] = value;
    return options;
  }
  ProcessResult Run(std::vector<std::string> args, const Env& extra = {}) const {
    return RunProcess(KelvraBinary(), Options(std::move(args), extra));
  }

  TempDir home_;
};

// A refused connection is not a refused key, whatever digits its text holds.
TEST_F(NetworkProcess, ARefusedConnectionIsNotARefusedKey) {
  const std::string host = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  const std::string endpoint = "http://" + host + "/v401/mcp";
  const std::string refused = "Post \"" + endpoint + "\": connection refused\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"status"}, "kelvra: " + refused},
      {{"login", "--key", LocalService::GoodKey()},
       "kelvra: could not reach " + host + " to check the key: " + refused},
  };
  for (const Case& c : cases) {
    auto r = Run(c.args, {{"KELVRA_ENDPOINT", endpoint}});
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(NetworkProcess, LoopbackIsNeverSentThroughAProxy) {
  LocalService service;
  ModelServer model;
  const std::string dead = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  Env env = {{"KELVRA_ENDPOINT", service.endpoint()}, {"KELVRA_AI_BASE_URL", model.base()}};
  for (const char* name : kProxyVariables) env[name] = dead;
  env["no_proxy"] = env["NO_PROXY"] = "example.org";
  auto status = Run({"status"}, env);
  EXPECT_EQ(status.status, 0) << status.err;
  auto ask = Run({"ask", "hello script:direct"}, env);
  EXPECT_EQ(ask.status, 0) << ask.err;
}

// The report comes first; the closing request follows, and a service that
// never answers it holds the program only briefly.
TEST_F(NetworkProcess, TheReportIsPrintedBeforeTheSessionIsClosed) {
  // Standard output goes to a file, so what the program wrote is there the
  // moment the closing request arrives (a pipe's reader could lag behind).
  const std::string outPath = home_.path() + "/out.txt";
  Gate gate;  // declared before the server, so that it outlives its handlers
  std::string printedAtClose = "(no DELETE)";
  FakeServer fake;
  fake.sessionId = "s-1";
  fake.onPost = [](const Json& m, httplib::Response& res) {
    FakeServer::Reply(res, m,
                      {{"content", Json::array()},
                       {"structuredContent",
                        {{"data", {{"latest_run", "2026-12-15T00:00Z"}}},
                         {"attribution", Json::array()},
                         {"notices", Json::array()},
                         {"caveat", "c"}}}});
  };
  fake.onDelete = [&](const httplib::Request&, httplib::Response&) {
    printedAtClose = FileText(outPath);
    gate.Arrive();
  };
  ProcessOptions options = Options({"--json", "status"}, {{"KELVRA_ENDPOINT", fake.endpoint()}});
  options.stdoutPath = outPath;
  auto r = RunProcess(KelvraBinary(), options);
  gate.Open();
  const std::string out = FileText(outPath);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(out.find("\"latest_run\": \"2026-12-15T00:00Z\""), std::string::npos) << out;
  EXPECT_EQ(printedAtClose, out);
}

// An interrupt during the first of two tool calls cancels that call alone:
// the second was never sent, so it is not cancelled either.
TEST_F(NetworkProcess, AnInterruptCancelsOnlyTheCallTheServiceSaw) {
  LocalService service({"--debug", "--latency", "get_mould_risk_index=30000"});
  ModelServer model;
  ChildProcess child(
      KelvraBinary(),
      Options({"ask", "Is mould or flooding likely in Bondi this week?"},
              {{"KELVRA_ENDPOINT", service.endpoint()}, {"KELVRA_AI_BASE_URL", model.base()}}));
  auto methods = [&] { return RpcMethods(service); };
  ASSERT_TRUE(Eventually([&] { return Count(methods(), "tools/call") == 1; }));
  child.Signal(SIGINT);
  auto r = child.Wait();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("context canceled"), std::string::npos) << r.err;
  EXPECT_EQ(Count(methods(), "tools/call"), 1);
  EXPECT_EQ(Count(methods(), "notifications/cancelled"), 1);
}

// Ctrl-C cancels the question; while the cancelled question winds down
// (here: waiting on a service that stopped answering), a second one ends the
// program at once, as an interrupt does.
TEST_F(NetworkProcess, ASecondInterruptEndsTheProgramAtOnce) {
  Gate gate;
  FakeServer fake;
  Unresponsive(fake, gate);
  ModelServer model;
  ChildProcess child(KelvraBinary(), Options({"ask", "Is mould likely in Bondi?"},
                                             {{"KELVRA_ENDPOINT", fake.endpoint()},
                                              {"KELVRA_AI_BASE_URL", model.base()}}));
  ASSERT_TRUE(Eventually([&] { return Count(fake.Seen(), "tools/call") == 1; }));
  child.Signal(SIGINT);
  ASSERT_TRUE(Eventually([&] { return Count(fake.Seen(), "DELETE") == 1; }));
  child.Signal(SIGINT);
  auto r = child.Wait();
  gate.Open();
  EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
}

}  // namespace
}  // namespace kelvra::testing
