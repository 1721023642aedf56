// How a session fails when the server misbehaves after a good handshake.
#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "mcpclient/session.h"
#include "support/fake_mcp.h"

namespace kelvra::mcpclient {
namespace {

using kelvra::testing::FakeServer;

// An EXPECT does not stop the test, so a failed handshake is reported here and null is returned.
// Callers must assert on the pointer before using it.
std::shared_ptr<Session> MustOpen(FakeServer& fake) {
  auto session = Connect(Context::Background(), fake.endpoint(), StaticToken("k"));
  EXPECT_TRUE(session) << session.error().Text();
  return session ? *session : nullptr;
}

// Counts the GET requests the fake has logged; in these tests a GET is an attempt to resume a
// stream.
long Resumes(FakeServer& fake) {
  auto seen = fake.Seen();
  return std::count_if(seen.begin(), seen.end(),
                       [](const std::string& s) { return s.starts_with("GET "); });
}

// Every stream carries an event id and then drops, before any answer.
void DropEveryStream(FakeServer& fake) {
  // Shared by both handlers and by the tests that use this helper, so the ids keep rising and no
  // test may count on a certain number. It is atomic because the handlers run on the server's
  // threads.
  static std::atomic<int> next = 0;
  auto dropped = [](httplib::Response& res) {
    // A delay of 1 ms keeps ten resumes short.
    res.set_content("id: ev-" + std::to_string(++next) + "\nretry: 1\ndata: \n\n",
                    "text/event-stream");
  };
  fake.onPost = [dropped](const Json&, httplib::Response& res) { dropped(res); };
  fake.onGet = [dropped](const httplib::Request&, httplib::Response& res) { dropped(res); };
}

TEST(SessionErrors, ADroppedStreamIsResumedTenTimesThenGivenUp) {
  FakeServer fake;
  DropEveryStream(fake);
  auto session = MustOpen(fake);
  ASSERT_TRUE(session);
  auto result = session->CallTool(Context::Background(), "risk", Json::object());
  ASSERT_FALSE(result);
  // The POST's stream and ten resumed ones make eleven, none with an answer. A new id on each does
  // not start the count again, and the error names the original Post although a Get came last.
  EXPECT_EQ(result.error().Text(), "Post \"" + fake.endpoint() +
                                       "\": event stream ended before the answer to "
                                       "\"tools/call\"");
  EXPECT_EQ(Resumes(fake), 10);
}

TEST(SessionErrors, AFailingResumeEndsTheCallWithItsStatus) {
  FakeServer fake;
  DropEveryStream(fake);
  // Must follow DropEveryStream, which sets both handlers: the POST's stream still drops with an
  // id, and only the resume now fails.
  fake.onGet = [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content(R"({"error":"stream store lost"})", "application/json");
  };
  auto session = MustOpen(fake);
  ASSERT_TRUE(session);
  auto result = session->CallTool(Context::Background(), "risk", Json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(),
            "Get \"" + fake.endpoint() + "\": 500 Internal Server Error: stream store lost");
  // A resume refused with a status is final; the other nine attempts are not used.
  EXPECT_EQ(Resumes(fake), 1);
}

TEST(SessionErrors, AnswersThatDoNotFitTheCall) {
  struct Case {
    const char* name;
    std::string body;  // {id}: the request's id
    std::string want;  // {url}: the fake's endpoint
  } cases[] = {
      {"another id", R"({"jsonrpc":"2.0","id":9999,"result":{}})",
       "Post \"{url}\": no answer to \"tools/call\""},
      {"an empty batch", "[]", "Post \"{url}\": no answer to \"tools/call\""},
      {"a result that is no object", R"({"jsonrpc":"2.0","id":{id},"result":[1,2]})",
       "calling \"tools/call\": malformed result"},
      {"a result that is text", R"({"jsonrpc":"2.0","id":{id},"result":"done"})",
       "calling \"tools/call\": malformed result"},
      {"an error without a message", R"({"jsonrpc":"2.0","id":{id},"error":{"code":1}})",
       "calling \"tools/call\": malformed error"},
  };
  // Two kinds of failure are told apart. If nothing matches the request's id, the exchange is
  // blamed by its URL; if an answer matches but its content is unusable, the call is blamed by its
  // method.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer fake;
    fake.onPost = [&](const Json& m, httplib::Response& res) {
      std::string body = c.body;
      // The four characters of {id} give way to the id as JSON, so the answer matches the call.
      // The first two bodies lack the mark and go out as they are.
      if (auto at = body.find("{id}"); at != std::string::npos) body.replace(at, 4, m["id"].dump());
      res.set_content(body, "application/json");
    };
    auto session = MustOpen(fake);
    ASSERT_TRUE(session);
    auto result = session->CallTool(Context::Background(), "risk", Json::object());
    ASSERT_FALSE(result);
    std::string want = c.want;
    if (auto at = want.find("{url}"); at != std::string::npos) want.replace(at, 5, fake.endpoint());
    EXPECT_EQ(result.error().Text(), want);
  }
}

// A key revoked while the session is open: the call fails with the status and
// the service's reason, and the session does not go on as if signed in.
TEST(SessionErrors, AKeyRevokedMidSessionGives401OnTheCall) {
  FakeServer fake;
  fake.onPost = [](const Json&, httplib::Response& res) {
    res.status = 401;
    res.set_header("WWW-Authenticate", R"(Bearer realm="mcp", error="invalid_token")");
    res.set_content(R"({"error":"invalid_token","error_description":"key not accepted"})",
                    "application/json");
  };
  auto session = MustOpen(fake);
  ASSERT_TRUE(session);
  // The second call must fail in the same words as the first, so the first 401 leaves the session
  // able to report the refusal again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto result = session->CallTool(Context::Background(), "risk", Json::object());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(),
              "Post \"" + fake.endpoint() + "\": 401 Unauthorized: key not accepted");
  }
}

}  // namespace
}  // namespace kelvra::mcpclient
