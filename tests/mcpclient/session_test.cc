// The MCP client against the local service: real sockets, the real SDK server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "mcpclient/client_version.h"
#include "mcpclient/session.h"
#include "mcpclient/tools.h"
#include "support/fake_mcp.h"
#include "support/local_service.h"
#include "support/wait.h"

namespace kelvra::mcpclient {
namespace {

using testing::FakeServer;
using testing::LocalService;
using namespace std::chrono_literals;

// Reads at most 1 MiB (1 << 20 bytes) of the body. Each call builds its own transport, so the
// query does not travel on a session's connection; SessionHeaders counts connections on that
// basis.
Json HttpGetJson(const std::string& url) {
  net::Request request;
  request.url = url;
  auto response = net::NewTransport()->RoundTrip(request);
  EXPECT_TRUE(response) << (response ? "" : response.error().Text());
  return Json::parse(response->ReadAll(1 << 20).value());
}

// ASSERT macros can't be used in a function that returns a value, so a failed connect is recorded
// with EXPECT and handed back as null. Callers must check the pointer before they use it.
std::shared_ptr<Session> MustConnect(const LocalService& service,
                                     const std::string& key = LocalService::GoodKey()) {
  auto session = Connect(Context::Background(), service.endpoint(), StaticToken(key));
  EXPECT_TRUE(session) << (session ? "" : session.error().Text());
  return session ? *session : nullptr;
}

// The parameter decides whether the service is started with --sse, so one test body holds both
// ways of answering to the same expectations.
class BothModes : public ::testing::TestWithParam<bool> {};

TEST_P(BothModes, HandshakeCallAndClose) {
  LocalService service(GetParam() ? std::vector<std::string>{"--sse"} : std::vector<std::string>{});
  auto session = MustConnect(service);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->ProtocolVersion(), "2025-11-25");
  EXPECT_FALSE(session->Instructions().empty());
  EXPECT_FALSE(session->SessionId().empty());

  // The usage comes back beside the result and not inside it, which lets a refused call still
  // report what it cost, as the flood risk call below shows.
  auto [data, usage] = CallWithUsage(Context::Background(), *session, "get_mould_risk_index",
                                     Json{{"latitude", -33.87}, {"longitude", 151.21}});
  ASSERT_TRUE(data) << data.error().Text();
  EXPECT_TRUE((*data)["data"]["summary"].contains("index_today"));
  EXPECT_TRUE(usage.Known());
  EXPECT_EQ(usage.Used, 1);
  EXPECT_EQ(usage.Plan, "free");
  EXPECT_FALSE(usage.ResetsAt.IsZero());

  auto tools = session->ListTools(Context::Background());
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools->size(), 7u);

  auto [refused, refusedUsage] =
      CallWithUsage(Context::Background(), *session, "get_flood_risk",
                    Json{{"latitude", 51.5}, {"longitude", 0.0}, {"days", 7}});
  ASSERT_FALSE(refused);  // Australia only: a tool error, with usage all the same
  EXPECT_TRUE(refusedUsage.Known());

  // Closing does not stop the object from being used: the next call still gets an answer, and the
  // error expected is the service's own 404 for a session it no longer knows.
  ASSERT_TRUE(session->Close(Context::Background()));
  auto after = session->CallTool(Context::Background(), "data_platform_status", Json::object());
  ASSERT_FALSE(after);
  EXPECT_NE(after.error().Text().find("404 Not Found: Session not found"), std::string::npos)
      << after.error().Text();
}

INSTANTIATE_TEST_SUITE_P(Json, BothModes, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Sse, BothModes, ::testing::Values(true));

TEST(SessionHeaders, SignedVersionedAndOnOneConnection) {
  // A global that ends up in the User-Agent. It has to be set before connecting, because the
  // headers of the very first request are checked too.
  clientVersion = "9.9.9";
  LocalService service({"--debug"});
  auto session = MustConnect(service);
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->CallTool(Context::Background(), "data_platform_status", Json::object()));
  ASSERT_TRUE(session->Close());
  // The count is taken before the request log is fetched, since each HttpGetJson comes over a new
  // transport and an earlier query could raise the number.
  EXPECT_EQ(HttpGetJson(service.base() + "/debug/stats")["connections"],
            2);  // ours, plus this query
  Json log = HttpGetJson(service.base() + "/debug/requests");
  ASSERT_EQ(log.size(), 4u);  // initialize, initialized, tools/call, DELETE
  // Entry 0 is initialize. The session id and the agreed protocol version are first learned from
  // its answer, so that request carries neither header and the three after it carry both.
  for (size_t i = 0; i < log.size(); ++i) {
    const Json& headers = log[i]["headers"];
    EXPECT_EQ(headers["user-agent"], "kelvra-net/9.9.9");
    // The service logs the key shortened to an ellipsis and its tail, so the comparison is with
    // that form and not with the key that was sent.
    EXPECT_EQ(headers["authorization"], "Bearer …abcd");
    EXPECT_EQ(headers.contains("mcp-session-id"), i > 0);
    EXPECT_EQ(headers.contains("mcp-protocol-version"), i > 0);
    if (i > 0) {
      EXPECT_EQ(headers["mcp-protocol-version"], "2025-11-25");
    }
  }
  EXPECT_EQ(log[3]["method"], "DELETE");
  // Other tests in this process read the same global, so the value is put back.
  clientVersion = "dev";
}

TEST(SessionAuth, EmptyKeySendsNoAuthorizationAndRefusalsSay401) {
  LocalService service({"--debug"});
  // The two keys fail alike but differ on the wire: the first request has no Authorization header
  // at all, the second has one that the service rejects.
  for (const std::string& key : {std::string(), std::string("kvr_live_wrong")}) {
    auto session = Connect(Context::Background(), service.endpoint(), StaticToken(key));
    ASSERT_FALSE(session);
    EXPECT_NE(session.error().Text().find("401 Unauthorized"), std::string::npos)
        << session.error().Text();
  }
  Json log = HttpGetJson(service.base() + "/debug/requests");
  // One entry for each key: a refused handshake is neither tried again nor followed by a DELETE.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_FALSE(log[0]["headers"].contains("authorization"));
  EXPECT_TRUE(log[1]["headers"].contains("authorization"));

  // A token source is a callable that may fail. Its error reaches the caller of Connect word for
  // word, with no prefix added.
  auto failing = Connect(Context::Background(), service.endpoint(),
                         [] { return Result<std::string>(Fail("no key here")); });
  EXPECT_EQ(failing.error().Text(), "no key here");
}

// Each tools/call is held until the other has arrived too, so calls that were
// serialised never meet and time out; each answer names its own tool.
TEST(SessionConcurrency, TwoThreadsCallAtOnce) {
  FakeServer fake;
  std::mutex mu;
  std::condition_variable arrived;
  int waiting = 0;
  fake.onPost = [&](const Json& m, httplib::Response& res) {
    std::unique_lock lock(mu);
    ++waiting;
    arrived.notify_all();
    // Waiting releases the mutex, so the second handler can get in. The first call sees waiting ==
    // 1 and sleeps; the second makes it 2 and wakes it, and both answer met = true. The predicate
    // also covers a notification sent before the wait began. After 20 s alone, a call answers met
    // = false.
    bool met = arrived.wait_for(lock, 20s, [&] { return waiting >= 2; });
    std::string name = m["params"]["name"];
    FakeServer::Reply(
        res, m,
        {{"content", Json::array()}, {"structuredContent", {{"tool", name}, {"met", met}}}});
  };
  auto session = Connect(Context::Background(), fake.endpoint(), StaticToken("k"));
  ASSERT_TRUE(session) << session.error().Text();
  const char* names[2] = {"first_tool", "second_tool"};
  // Both slots start as failures, so a call that never stored its result shows up as "not run".
  Result<CallToolResult> results[2] = {Fail("not run"), Fail("not run")};
  // Each thread writes only its own slot, so the array needs no lock as long as it is read after
  // the join.
  std::thread other(
      [&] { results[0] = (*session)->CallTool(Context::Background(), names[0], Json::object()); });
  results[1] = (*session)->CallTool(Context::Background(), names[1], Json::object());
  other.join();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error().Text();
    // The outer parentheses keep the preprocessor from taking the comma between the braces as one
    // that separates macro arguments.
    EXPECT_EQ(*results[i]->structuredContent, (Json{{"tool", names[i]}, {"met", true}}));
  }
}

// Whether the service has received a request holding JSON-RPC `method`.
bool Received(const LocalService& service, const std::string& method) {
  // The log is asked for anew on each call, which is what makes this fit for polling with
  // Eventually. An entry lists its methods as an array, hence the inner loop.
  for (const auto& entry : service.RequestLog()) {
    for (const auto& m : entry["rpc_methods"])
      if (m == method) return true;
  }
  return false;
}

TEST(SessionCancellation, CancelledCallEndsWithTheContextErrorTellsTheServerAndLivesOn) {
  for (bool sse : {false, true}) {
    SCOPED_TRACE(sse ? "sse" : "json");
    // Only get_weather_forecast is slowed, by 30000 ms, so the data_platform_status call on the
    // same session is not held up.
    std::vector<std::string> flags = {"--debug", "--latency", "get_weather_forecast=30000"};
    if (sse) flags.push_back("--sse");
    LocalService service(flags);
    auto session = MustConnect(service);
    ASSERT_TRUE(session);
    Context ctx = Context::Background().WithCancel();
    // Cancelling waits until the service reports the call in flight, so that a request already
    // under way is interrupted and not one still unsent. Should that never be seen, Cancel runs
    // all the same once Eventually gives up.
    std::thread canceller([&] {
      kelvra::testing::Eventually([&] { return service.InFlight("tools/call"); });
      ctx.Cancel();
    });
    // Were cancellation ignored, the call would succeed after 30 s.
    auto slow =
        session->CallTool(ctx, "get_weather_forecast",
                          Json{{"latitude", 1.0}, {"longitude", 2.0}, {"forecast_days", 2}});
    // Joined ahead of the assertions: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the process.
    canceller.join();
    ASSERT_FALSE(slow);
    EXPECT_TRUE(slow.error().Is(ErrCanceled())) << slow.error().Text();
    // The notification may arrive after CallTool has already returned, so the log is polled
    // instead of being read once.
    EXPECT_TRUE(
        kelvra::testing::Eventually([&] { return Received(service, "notifications/cancelled"); }));
    EXPECT_TRUE(session->CallTool(Context::Background(), "data_platform_status", Json::object()));

    // A deadline of 100 ms against an answer due after 30 s. Running out of time must be told
    // apart from being cancelled, so another error value is expected.
    auto expired =
        session->CallTool(Context::Background().WithTimeout(100ms), "get_weather_forecast",
                          Json{{"latitude", 1.0}, {"longitude", 2.0}, {"forecast_days", 2}});
    ASSERT_FALSE(expired);
    EXPECT_TRUE(expired.error().Is(ErrDeadlineExceeded())) << expired.error().Text();
  }
}

}  // namespace
}  // namespace kelvra::mcpclient
