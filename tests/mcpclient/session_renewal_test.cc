// A session the server forgets (a redeploy, a restart, an expiry) starts anew
// and resends the forgotten request once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mcpclient/session.h"
#include "support/fake_mcp.h"
#include "support/local_service.h"

namespace kelvra::mcpclient {
namespace {

using testing::FakeServer;
using testing::LocalService;

// Reports a failed connection and returns null, so callers assert on the pointer first.
std::shared_ptr<Session> MustConnect(const std::string& endpoint) {
  auto session = Connect(Context::Background(), endpoint, StaticToken(LocalService::GoodKey()));
  EXPECT_TRUE(session) << (session ? "" : session.error().Text());
  return session ? *session : nullptr;
}

// The JSON-RPC methods of the requests logged since `from`, each with the
// session id it carried ("-" for none).
std::vector<std::pair<std::string, std::string>> MethodsSince(const LocalService& service,
                                                              size_t from) {
  std::vector<std::pair<std::string, std::string>> out;
  auto log = service.RequestLog();
  // `from` is a log size taken earlier, which makes it the index of the first entry added since.
  for (size_t i = from; i < log.size(); ++i) {
    const auto& entry = log[i];
    // An entry without JSON-RPC methods is named by its HTTP method instead; of several methods
    // only the first is taken.
    std::string method = entry["rpc_methods"].empty() ? entry["method"].get<std::string>()
                                                      : entry["rpc_methods"][0].get<std::string>();
    out.emplace_back(method, entry["headers"].value("mcp-session-id", "-"));
  }
  return out;
}

// Folds a failed exchange and a tool's own error into one failure. A result without structured
// content still counts as success and gives a null value.
Result<Json> RiskCall(Session& session) {
  auto result = session.CallTool(Context::Background(), "get_mould_risk_index",
                                 Json{{"latitude", -37.8}, {"longitude", 144.9}});
  if (!result) return Fail(result.error());
  if (result->isError) return Fail("tool error");
  return result->structuredContent.value_or(Json());
}

TEST(SessionRenewal, AForgottenSessionIsInitialisedAgainListedAndTheCallResent) {
  for (bool keepTools : {false, true}) {
    SCOPED_TRACE(keepTools ? "keeping the tool list" : "no tool list kept");
    LocalService service({"--debug"});
    auto session = MustConnect(service.endpoint());
    ASSERT_TRUE(session);
    // Asked for before the session is forgotten, so that the renewal knows it has to list the
    // tools again.
    if (keepTools) session->KeepToolList();
    const std::string first = session->SessionId();
    service.ForgetSessions();
    // Taken after the sessions are forgotten and just before the call, so what follows in the log
    // is the call and the renewal it sets off.
    const size_t before = service.RequestLog().size();

    auto data = RiskCall(*session);
    ASSERT_TRUE(data) << data.error().Text();
    EXPECT_TRUE(data->contains("data"));
    const std::string renewed = session->SessionId();
    EXPECT_NE(renewed, first);
    // The call fails under the old id, initialize goes out with none, and the rest carries the new
    // one. The tools are listed before the call is resent: five requests with the list kept, four
    // without.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"tools/call", first}, {"initialize", "-"}, {"notifications/initialized", renewed}};
    if (keepTools) expected.emplace_back("tools/list", renewed);
    expected.emplace_back("tools/call", renewed);
    // The whole sequence is compared, so an extra, missing or reordered request fails the test.
    EXPECT_EQ(MethodsSince(service, before), expected);
    EXPECT_EQ(session->ProtocolVersion(), kProtocolVersions[0]);
    Renewal renewal = session->Renewed();
    EXPECT_EQ(renewal.count, 1u);
    // The renewal carries a tool list only if the session was told to keep one.
    EXPECT_EQ(renewal.tools.has_value(), keepTools);
    if (keepTools) {
      EXPECT_EQ(renewal.tools->size(), 7u);
    }
    EXPECT_TRUE(session->Close());
  }
}

TEST(SessionRenewal, TwoCallsThatFindTheSessionForgottenRenewItOnce) {
  LocalService service({"--debug"});
  auto session = MustConnect(service.endpoint());
  ASSERT_TRUE(session);
  // Forgotten before either thread starts, so both callers begin with an id the server no longer
  // knows.
  service.ForgetSessions();
  std::atomic<int> succeeded = 0;
  std::vector<std::thread> callers;
  for (int i = 0; i < 2; ++i)
    callers.emplace_back([&] { succeeded += RiskCall(*session).has_value() ? 1 : 0; });
  for (auto& t : callers) t.join();
  EXPECT_EQ(succeeded, 2);
  // Whichever caller comes second must take up the session the first one renewed. This holds
  // whether the two overlap or run one after the other.
  EXPECT_EQ(session->Renewed().count, 1u);
}

TEST(SessionRenewal, ClosingASessionTheServerForgotIsNoError) {
  LocalService service({"--debug"});
  auto session = MustConnect(service.endpoint());
  ASSERT_TRUE(session);
  service.ForgetSessions();
  // The server no longer knows the id, but what closing is for has already happened, so its
  // refusal is not passed on.
  auto closed = session->Close();
  EXPECT_TRUE(closed) << closed.error().Text();
}

// A server that forgets every session at once: the request is resent once,
// and the second 404 is its error as it would be without renewal. A server
// that keeps no session (no Mcp-Session-Id) is not renewed on a 404 at all.
TEST(SessionRenewal, ASecondNotFoundOrOneWithoutASessionIsTheError) {
  for (std::string id : {"s-1", ""}) {
    SCOPED_TRACE(id.empty() ? "no session id" : "session id");
    FakeServer fake;
    fake.sessionId = id;
    // Only requests after the handshake get the 404; initialize is still answered by the fake
    // itself, so a renewal can succeed and the resent call fail.
    fake.onPost = [](const Json&, httplib::Response& res) {
      res.status = 404;
      res.set_content(R"({"jsonrpc":"2.0","error":{"code":-32001,"message":"Session not found"}})",
                      "application/json");
    };
    auto session = MustConnect(fake.endpoint());
    ASSERT_TRUE(session);
    auto result = session->CallTool(Context::Background(), "risk", Json::object());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(),
              "Post \"" + fake.endpoint() + "\": 404 Not Found: Session not found");
    long initializes = 0, calls = 0;
    for (const std::string& body : fake.Seen()) {
      // The closing quote is part of the match, so notifications/initialized is not counted as an
      // initialize.
      initializes += body.find("\"initialize\"") != std::string::npos;
      calls += body.find("\"tools/call\"") != std::string::npos;
    }
    // With a session id there is one initialize for the connection and one for the renewal, and
    // the call goes out twice. Without an id both stay at one.
    EXPECT_EQ(initializes, id.empty() ? 1 : 2);
    EXPECT_EQ(calls, id.empty() ? 1 : 2);
  }
}

TEST(SessionRenewal, AServiceKilledAndStartedAgainIsReachedOnANewSession) {
  LocalService service({"--debug"});
  auto session = MustConnect(service.endpoint());
  ASSERT_TRUE(session);
  // A call that works before the restart shows that a later failure would come from the restart
  // and not from the set-up.
  ASSERT_TRUE(RiskCall(*session));
  service.KillAndRestart();
  // Made on the same session object, which must find its way to the restarted service without the
  // caller connecting again.
  auto data = RiskCall(*session);
  EXPECT_TRUE(data) << data.error().Text();
  EXPECT_EQ(session->Renewed().count, 1u);
}

}  // namespace
}  // namespace kelvra::mcpclient
