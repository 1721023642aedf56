// Server behaviour the SDK server never shows, from small scripted fakes.
#include <httplib.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "mcpclient/session.h"
#include "mcpclient/tools.h"
#include "support/fake_mcp.h"
#include "support/process.h"
#include "support/wait.h"

namespace kelvra::mcpclient {
namespace {

using kelvra::testing::FakeServer;
using namespace std::chrono_literals;

// A stream that ends at once after asking for a resume in 11.6 days.
void Stall(httplib::Response& res) {
  // The delay is in milliseconds: 999999999 / 86400000 is about 11.6 days. There is an id to
  // resume from but no data line, so the stream holds no message.
  res.set_content("id: 1\nretry: 999999999\n\n", "text/event-stream");
}

// Counts the entries that contain the text, not its occurrences: an entry that holds it twice adds
// one.
int Count(const std::vector<std::string>& seen, const std::string& what) {
  int n = 0;
  for (const auto& s : seen) n += s.find(what) != std::string::npos;
  return n;
}

// Hands the result back without asserting on it, so that tests of a failing handshake can read the
// error.
Result<std::shared_ptr<Session>> Open(FakeServer& fake) {
  return Connect(Context::Background(), fake.endpoint(), StaticToken("k"));
}

TEST(FakeServer, StatelessServerAndToolErrorWithTwoTexts) {
  FakeServer fake;
  fake.onPost = [](const Json& m, httplib::Response& res) {
    // A tool error arrives as an ordinary result with isError set. CallWithUsage turns it into an
    // error, and of the two texts the last one is expected.
    FakeServer::Reply(res, m, Json::parse(R"({"isError":true,"content":[
        {"type":"text","text":"Upstream data source unavailable."},
        {"type":"text","text":"Retry after 30 seconds."}]})"));
  };
  auto session = Open(fake);
  ASSERT_TRUE(session) << session.error().Text();
  // The fake was given no session id, so the session has an empty one and works without it.
  EXPECT_EQ((*session)->SessionId(), "");
  EXPECT_EQ((*session)->ProtocolVersion(), "2025-06-18");
  auto [data, usage] = CallWithUsage(Context::Background(), **session, "risk", Json::object());
  EXPECT_EQ(data.error().Text(), "Retry after 30 seconds.");
  EXPECT_TRUE((*session)->Close());  // nothing to end on a stateless server
}

TEST(FakeServer, BrokenAnswersGiveClearErrors) {
  struct Case {
    const char* name;
    std::function<void(const Json&, httplib::Response&)> answer;
    std::string expected;  // {url}: the fake's endpoint
  } cases[] = {
      {"malformed JSON",
       [](const Json&, httplib::Response& res) {
         res.set_content("{not json", "application/json");
       },
       "Post \"{url}\": malformed JSON in the answer to \"tools/call\""},
      {"malformed SSE",
       [](const Json&, httplib::Response& res) {
         res.set_content("data: {oops\n\n", "text/event-stream");
       },
       "Post \"{url}\": malformed message in the event stream"},
      {"server error",
       [](const Json&, httplib::Response& res) {
         res.status = 500;
         res.set_content(
             R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"boom\u001b[31m"},"id":null})",
             "application/json");
       },
       "Post \"{url}\": 500 Internal Server Error: boom\\x1b[31m"},
      {"stream ends early",
       [](const Json&, httplib::Response& res) {
         res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
           // A line that starts with a colon is a comment in an event stream, so the client has
           // read 15 bytes but no event when the connection drops.
           sink.write(": nothing yet\n\n", 15);
           return false;  // drop the connection mid-stream
         });
       },
       "Post \"{url}\": unexpected EOF"},
      {"wrong content type",
       [](const Json&, httplib::Response& res) { res.set_content("<html>", "text/html"); },
       "Post \"{url}\": unexpected content type \"text/html\""},
      {"JSON-RPC error",
       [](const Json& m, httplib::Response& res) {
         res.set_content(Json{{"jsonrpc", "2.0"},
                              {"id", m["id"]},
                              {"error", {{"code", -32601}, {"message", "Method not found"}}}}
                             .dump(),
                         "application/json");
       },
       "calling \"tools/call\": Method not found"},
  };
  for (const auto& c : cases) {
    // A fresh fake and session for each case, so one broken answer cannot colour the next. The
    // handshake still succeeds, because initialize is answered by the fake itself and not by
    // onPost.
    FakeServer fake;
    fake.onPost = c.answer;
    auto session = Open(fake);
    ASSERT_TRUE(session) << c.name;
    auto result = (*session)->CallTool(Context::Background(), "risk", Json::object());
    ASSERT_FALSE(result) << c.name;
    std::string want = c.expected;
    // The endpoint is known only once the fake exists, so the five characters of {url} are filled
    // in here. The JSON-RPC case has no such mark, since its error names the method and not the
    // exchange.
    if (auto at = want.find("{url}"); at != std::string::npos) want.replace(at, 5, fake.endpoint());
    EXPECT_EQ(result.error().Text(), want) << c.name;
  }
}

TEST(FakeServer, AnswersPingsAndRefusesOtherServerRequests) {
  FakeServer fake;
  fake.onPost = [](const Json& m, httplib::Response& res) {
    // An answer has a result or an error but no method. Without this branch the client's answers
    // would be met with the whole stream again.
    if (!m.contains("method")) {  // our answers to the server's requests
      res.status = 202;
      return;
    }
    // The call's own answer comes last, so the client must get past a notification and two server
    // requests on the same stream before it finds it.
    std::string stream =
        "event: message\ndata: "
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":{}}\n\n"
        "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":\"p1\",\"method\":\"ping\"}\n\n"
        "event: message\ndata: "
        "{\"jsonrpc\":\"2.0\",\"id\":\"s1\",\"method\":\"sampling/createMessage\"}\n\n" +
        FakeServer::Event(m, {{"content", Json::array()}, {"structuredContent", {{"ok", true}}}});
    res.set_content(stream, "text/event-stream");
  };
  auto session = Open(fake);
  ASSERT_TRUE(session);
  auto result = (*session)->CallTool(Context::Background(), "risk", Json::object());
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ((*result->structuredContent)["ok"], true);
  // Read straight after the call, so both answers must have reached the fake by the time CallTool
  // returns.
  auto seen = fake.Seen();
  // Entries are compared as whole strings, so the key order counts. The server's id comes back
  // unchanged, as the text p1.
  EXPECT_NE(std::find(seen.begin(), seen.end(), R"({"id":"p1","jsonrpc":"2.0","result":{}})"),
            seen.end());
  EXPECT_NE(
      std::find(
          seen.begin(), seen.end(),
          R"({"error":{"code":-32601,"message":"Method not found"},"id":"s1","jsonrpc":"2.0"})"),
      seen.end());
}

TEST(FakeServer, ResumesADroppedStreamFromTheLastEventId) {
  FakeServer fake;
  // A resuming GET has no body, so the request is kept here for its id: the answer on the second
  // stream must carry it to be matched to the call.
  Json pending;
  fake.onPost = [&](const Json& m, httplib::Response& res) {
    pending = m;
    // The stream gives an id to resume from and a delay of 20 ms, which keeps the test quick, but
    // no answer.
    res.set_content("id: ev-1\nretry: 20\ndata: \n\n",
                    "text/event-stream");  // then the stream ends
  };
  fake.onGet = [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("id: ev-2\n" + FakeServer::Event(pending, {{"content", Json::array()}}),
                    "text/event-stream");
  };
  auto session = Open(fake);
  ASSERT_TRUE(session);
  auto result = (*session)->CallTool(Context::Background(), "slow", Json::object());
  ASSERT_TRUE(result) << result.error().Text();
  auto seen = fake.Seen();
  // The resume must name ev-1, the last id seen before the drop; ev-2 arrives only with the
  // answer.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "GET Last-Event-ID: ev-1"), seen.end());
}

TEST(FakeServer, RefusesAnUnknownProtocolVersion) {
  FakeServer fake;
  fake.initializeAnswer["protocolVersion"] = "2099-01-01";
  EXPECT_EQ(Open(fake).error().Text(), "unsupported protocol version \"2099-01-01\"");
}

// Nesting far deeper than any answer needs is refused as malformed, in a
// plain answer and in an event stream alike, instead of being copied
// recursively until the stack runs out.
TEST(FakeServer, DeeplyNestedAnswersAreRefused) {
  // The brackets balance, 150000 of each, so the text is well-formed JSON and only its depth can
  // be the reason for refusing it.
  const std::string deep = std::string(150000, '[') + std::string(150000, ']');
  auto message = [&](const Json& m) {
    // Joined as text, so the test itself never holds the nested value as Json. The id is the
    // request's own, which rules out a mismatch as the cause of the failure.
    return R"({"jsonrpc":"2.0","id":)" + m["id"].dump() +
           R"(,"result":{"content":[],"structuredContent":)" + deep + "}}";
  };
  struct Case {
    bool sse;
    const char* expected;
  } cases[] = {{false, "malformed JSON in the answer to \"tools/call\""},
               {true, "malformed message in the event stream"}};
  for (const Case& c : cases) {
    FakeServer fake;
    fake.onPost = [&](const Json& m, httplib::Response& res) {
      if (c.sse)
        res.set_content("data: " + message(m) + "\n\n", "text/event-stream");
      else
        res.set_content(message(m), "application/json");
    };
    auto session = Open(fake);
    ASSERT_TRUE(session);
    auto result = (*session)->CallTool(Context::Background(), "risk", Json::object());
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().Text().find(c.expected), std::string::npos) << result.error().Text();
  }
}

TEST(FakeServer, AServersRetryDelayIsCapped) {
  FakeServer fake;
  Json pending;
  // The first stream asks for a wait of days and the resumed one answers at once, so the call's
  // length is the delay the client really keeps.
  fake.onPost = [&](const Json& m, httplib::Response& res) {
    pending = m;
    Stall(res);
  };
  fake.onGet = [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(FakeServer::Event(pending, {{"content", Json::array()}}), "text/event-stream");
  };
  auto session = Open(fake);
  ASSERT_TRUE(session);
  // The call can succeed only if the capped delay ends within these 20 seconds.
  auto result =
      (*session)->CallTool(Context::Background().WithTimeout(20s), "slow", Json::object());
  ASSERT_TRUE(result) << result.error().Text();
}

// However often the server asks to be asked again, the handshake and the
// tool listing end within the set-up bound.
TEST(FakeServer, SetUpIsBoundedWhateverTheServerAsks) {
  SessionOptions options;
  // Short, so that the test itself ends soon: no call here gets an answer and both cases run into
  // this bound.
  options.setupTimeout = 2s;
  for (bool listing : {false, true}) {
    SCOPED_TRACE(listing ? "tools/list" : "initialize");
    FakeServer fake;
    // With no answer of its own the fake passes initialize to the stalling handler, so Open is
    // what runs out of time. In the other case the handshake succeeds and the listing stalls.
    if (!listing) fake.initializeAnswer = nullptr;  // initialize goes to onPost too
    fake.onPost = [](const Json&, httplib::Response& res) { Stall(res); };
    fake.onGet = [](const httplib::Request&, httplib::Response& res) { Stall(res); };
    auto session =
        Session::Open(Context::Background(), fake.endpoint(), net::NewTransport(), options);
    // Brings both cases to one result: the error of the failed Open, or whatever the listing gave.
    Result<Json> outcome = session ? (*session)->ListTools(Context::Background())
                                   : Result<Json>(Fail(session.error()));
    // Open must succeed exactly when the listing is under test; otherwise the deadline would have
    // struck the wrong step.
    ASSERT_EQ(listing, session.has_value());
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().Text().find("context deadline exceeded"), std::string::npos)
        << outcome.error().Text();
  }
}

// A call cancelled while the server holds it is announced as cancelled; a
// call made after the cancellation never leaves, so there is nothing to cancel.
TEST(FakeServer, OnlyARequestThatWasSentIsCancelled) {
  testing::Gate gate;  // outlives the server's handlers
  FakeServer fake;
  fake.onPost = [&](const Json& m, httplib::Response& res) {
    // Tells the canceller that the request has reached the server, so the cancellation cannot come
    // before the sending.
    gate.Arrive();
    FakeServer::Reply(res, m, {{"content", Json::array()}});
  };
  auto session = Open(fake);
  ASSERT_TRUE(session);
  Context ctx = Context::Background().WithCancel();
  std::thread canceller([&] {
    gate.AwaitArrival();
    ctx.Cancel();
  });
  auto first = (*session)->CallTool(ctx, "get_mould_risk_index", Json::object());
  // Joined before the second call, so that call surely starts with a cancelled context.
  canceller.join();
  auto second = (*session)->CallTool(ctx, "get_flood_risk", Json::object());
  // Opened only after both calls have returned, so the first cannot have ended by being answered.
  gate.Open();
  EXPECT_FALSE(first);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(), "Post \"" + fake.endpoint() + "\": context canceled");
  auto seen = fake.Seen();
  // The one tools/call is the first; the second was refused before it was sent. The single
  // cancellation notice therefore belongs to the first as well.
  EXPECT_EQ(Count(seen, "\"tools/call\""), 1);
  EXPECT_EQ(Count(seen, "notifications/cancelled"), 1);
}

TEST(FakeServer, ClosingIsBoundedWhenTheServerDoesNotAnswer) {
  testing::Gate gate;  // outlives the server's handlers
  FakeServer fake;
  // With a session id there is something to end, so closing sends a DELETE, which the handler
  // below then holds at the gate.
  fake.sessionId = "s-1";
  fake.onDelete = [&](const httplib::Request&, httplib::Response&) { gate.Arrive(); };
  SessionOptions options;
  options.exchangeTimeout = 1h;  // the bound must come from closing itself
  auto session =
      Session::Open(Context::Background(), fake.endpoint(), net::NewTransport(), options);
  ASSERT_TRUE(session) << session.error().Text();
  auto closed = (*session)->Close();
  // Comes before the assertions because a failing ASSERT leaves the test at once, and the handler
  // would then still be held while the fake is being destroyed.
  gate.Open();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().Text(), "Delete \"" + fake.endpoint() + "\": context deadline exceeded");
  // Closing gives up after its one DELETE and does not try again.
  EXPECT_EQ(Count(fake.Seen(), "DELETE"), 1);
}

// A refusal keeps the server's status and own words apart from the text, so
// a refused key is told by them and not by what the text happens to hold.
TEST(FakeServer, RefusalsCarryTheServersStatusAndMessage) {
  FakeServer fake;
  fake.onPost = [](const Json& m, httplib::Response& res) {
    // The HTTP status is left at success, so the refusal is in the JSON-RPC error alone. That is
    // why the payload's status is 0 below while its message is filled.
    res.set_content(Json{{"jsonrpc", "2.0"},
                         {"id", m["id"]},
                         {"error", {{"code", -32001}, {"message", "Unauthorized: revoked"}}}}
                        .dump(),
                    "application/json");
  };
  auto session = Open(fake);
  ASSERT_TRUE(session);
  auto rpc = (*session)->CallTool(Context::Background(), "risk", Json::object());
  ASSERT_FALSE(rpc);
  const auto* said = rpc.error().Payload<ServerError>();
  ASSERT_NE(said, nullptr);
  EXPECT_EQ(said->status, 0);
  EXPECT_EQ(said->message, "Unauthorized: revoked");

  // From here on initialize goes to onPost as well, so the 401 meets the handshake of a new
  // session on the same fake.
  fake.initializeAnswer = nullptr;
  fake.onPost = [](const Json&, httplib::Response& res) {
    res.status = 401;
    res.set_content(R"({"error":"invalid_token","error_description":"key not accepted"})",
                    "application/json");
  };
  auto refused = Open(fake);
  ASSERT_FALSE(refused);
  said = refused.error().Payload<ServerError>();
  ASSERT_NE(said, nullptr);
  EXPECT_EQ(said->status, 401);
  // The description is taken as the server's words, not the bare code invalid_token beside it.
  EXPECT_EQ(said->message, "key not accepted");
}

TEST(Transport, RefusedConnectionNamesMethodUrlAndReason) {
  int port = kelvra::testing::UnusedLoopbackPort();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  auto session = Connect(Context::Background(), url, StaticToken("k"));
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().Text(), "Post \"" + url + "\": connection refused");
  // No server answered, so there is no status or message to carry and the error has no such
  // payload. This is what tells a network failure from a refusal.
  EXPECT_EQ(session.error().Payload<ServerError>(), nullptr);
}

}  // namespace
}  // namespace kelvra::mcpclient
