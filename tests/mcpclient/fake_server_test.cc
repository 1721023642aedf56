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

namespace kelvra::mcpclient {
namespace {

using kelvra::testing::FakeServer;

Result<std::shared_ptr<Session>> Open(FakeServer& fake) {
  return Connect(Context::Background(), fake.endpoint(), StaticToken("k"));
}

TEST(FakeServer, StatelessServerAndToolErrorWithTwoTexts) {
  FakeServer fake;
  fake.onPost = [](const Json& m, httplib::Response& res) {
    FakeServer::Reply(res, m, Json::parse(R"({"isError":true,"content":[
        {"type":"text","text":"Upstream data source unavailable."},
        {"type":"text","text":"Retry after 30 seconds."}]})"));
  };
  auto session = Open(fake);
  ASSERT_TRUE(session) << session.error().Text();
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
       "Post \"{url}\": 500 Internal Server Error: boom [31m"},
      {"stream ends early",
       [](const Json&, httplib::Response& res) {
         res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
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
    FakeServer fake;
    fake.onPost = c.answer;
    auto session = Open(fake);
    ASSERT_TRUE(session) << c.name;
    auto result = (*session)->CallTool(Context::Background(), "risk", Json::object());
    ASSERT_FALSE(result) << c.name;
    std::string want = c.expected;
    if (auto at = want.find("{url}"); at != std::string::npos) want.replace(at, 5, fake.endpoint());
    EXPECT_EQ(result.error().Text(), want) << c.name;
  }
}

TEST(FakeServer, AnswersPingsAndRefusesOtherServerRequests) {
  FakeServer fake;
  fake.onPost = [](const Json& m, httplib::Response& res) {
    if (!m.contains("method")) {  // our answers to the server's requests
      res.status = 202;
      return;
    }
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
  auto seen = fake.Seen();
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
  Json pending;
  fake.onPost = [&](const Json& m, httplib::Response& res) {
    pending = m;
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
  EXPECT_NE(std::find(seen.begin(), seen.end(), "GET Last-Event-ID: ev-1"), seen.end());
}

TEST(FakeServer, RefusesAnUnknownProtocolVersion) {
  FakeServer fake;
  fake.initializeAnswer["protocolVersion"] = "2099-01-01";
  EXPECT_EQ(Open(fake).error().Text(), "unsupported protocol version \"2099-01-01\"");
}

TEST(Transport, RefusedConnectionNamesMethodUrlAndReason) {
  int port = kelvra::testing::UnusedLoopbackPort();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  auto session = Connect(Context::Background(), url, StaticToken("k"));
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().Text(), "Post \"" + url + "\": connection refused");
}

}  // namespace
}  // namespace kelvra::mcpclient
