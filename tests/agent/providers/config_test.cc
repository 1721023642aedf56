// The shared exchange, stop mapping and tool-result text.
#include <condition_variable>
#include <future>

#include "agent/providers/config.h"
#include "fake_model_server.h"
#include "support/process.h"
#include "support/raw_server.h"

namespace kelvra::agent::providers {
namespace {

using testing::FakeModelServer;

const Shape kAnyAnswer = Shape::AnyObject("");

Result<Json> Post(const std::string& url, const ExtraHeaders& headers = {},
                  const Json& body = Json::object(), const Shape& answer = kAnyAnswer,
                  const Context& ctx = Context::Background()) {
  // A client per call: a kept-alive connection would hold up the server's shutdown.
  return post(ctx, *NewHTTPClient(), url, headers, body, answer);
}

TEST(StopFrom, MapsEveryRowOfTheTableInAnyCase) {
  struct Case {
    const char* raw;
    StopReason withCalls, withoutCalls;
  };
  const Case cases[] = {
      {"", StopReason::Tool, StopReason::End},
      {"stop", StopReason::Tool, StopReason::End},
      {"STOP", StopReason::Tool, StopReason::End},
      {"end_turn", StopReason::Tool, StopReason::End},
      {"stop_sequence", StopReason::Tool, StopReason::End},
      {"FINISH_REASON_UNSPECIFIED", StopReason::Tool, StopReason::End},
      {"length", StopReason::Length, StopReason::Length},
      {"max_tokens", StopReason::Length, StopReason::Length},
      {"MAX_TOKENS", StopReason::Length, StopReason::Length},
      {"max_output_tokens", StopReason::Length, StopReason::Length},
      {"tool_use", StopReason::Tool, StopReason::Tool},
      {"tool_calls", StopReason::Tool, StopReason::Tool},
      {"Function_Call", StopReason::Tool, StopReason::Tool},
      {"content_filter", StopReason::Tool, StopReason::Other},
      {"SAFETY", StopReason::Tool, StopReason::Other},
      {" stop", StopReason::Tool, StopReason::Other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stopFrom(c.raw, true), c.withCalls) << '"' << c.raw << "\" with calls";
    EXPECT_EQ(stopFrom(c.raw, false), c.withoutCalls) << '"' << c.raw << "\" without calls";
  }
}

TEST(ResultText, PrefixesOnlyFailedResults) {
  EXPECT_EQ(resultText({"c", "t", "boom", true}), "ERROR: boom");
  EXPECT_EQ(resultText({"c", "t", "{\"a\":1}", false}), "{\"a\":1}");
  EXPECT_EQ(resultText({"c", "t", "ERROR: as sent", false}), "ERROR: as sent");
  EXPECT_EQ(resultText({"c", "t", "", true}), "ERROR: ");
}

TEST(CanonicalHeaderKey, CapitalisesLikeHttp) {
  const std::pair<const char*, const char*> cases[] = {
      {"x-api-key", "X-Api-Key"},
      {"anthropic-version", "Anthropic-Version"},
      {"x-goog-api-key", "X-Goog-Api-Key"},
      {"AUTHORIZATION", "Authorization"},
      {"content-TYPE", "Content-Type"},
      {"x--y", "X--Y"},
      {"bad name", "bad name"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(canonicalHeaderKey(in), want) << in;
}

TEST(Post, SendsCompactJsonWithContentTypeAndCanonicalHeaders) {
  FakeModelServer server;
  server.Answer("/x", 200, R"({"ok":true,"extra":[1]})");
  Json body = {{"z", 1}, {"a", {{"b", nullptr}, {"t", "<&>"}}}, {"list", Json::array()}};
  auto answer = Post(server.Base() + "/x", {{"x-custom-thing", "v1"}}, body);
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ((*answer)["ok"], true);
  auto seen = server.RequestsTo("/x");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"a":{"b":null,"t":"\u003c\u0026\u003e"},"list":[],"z":1})");
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].Header("X-Custom-Thing"), "v1");
}

TEST(Post, ErrorStatusesGiveStatusAndTrimmedBodyCutTo300Bytes) {
  std::string longBody = R"({"error":{"message":")" + std::string(400, 'x') + R"("}})";
  std::string trimmedShort = R"({"error":"overloaded"})";
  struct Case {
    int status;
    std::string body, want;
  };
  const Case cases[] = {
      {401, "\n  " + longBody + "\n", "model API returned HTTP 401: " + longBody.substr(0, 300)},
      {529, " \t" + trimmedShort + "\r\n", "model API returned HTTP 529: " + trimmedShort},
      {500, "", "model API returned HTTP 500: "},
      {300, "{}", "model API returned HTTP 300: {}"},
      {404, "404 page not found", "model API returned HTTP 404: 404 page not found"},
  };
  for (const Case& c : cases) {
    FakeModelServer server;
    server.Answer("/x", c.status, c.body);
    auto answer = Post(server.Base() + "/x");
    ASSERT_FALSE(answer) << c.status;
    EXPECT_EQ(answer.error().Text(), c.want);
  }
}

TEST(Post, SuccessWithoutJsonGivesTheDecodersError) {
  const std::string empty =
      "invalid JSON: parse error at line 1, column 1: syntax error while parsing value - "
      "unexpected end of input; expected '[', '{', or a literal";
  struct Case {
    int status;
    std::string body, want;
  };
  const Case cases[] = {
      {200, "", empty},
      {204, "", empty},
      {200, "not json",
       "invalid JSON: parse error at line 1, column 2: syntax error while parsing value - "
       "invalid literal; last read: 'no'"},
      {200, R"({"choices":"x"})", "invalid JSON: choices: expected an array, got a string"},
  };
  Shape shape = Shape::Object("", {Shape::Array("choices", Shape::AnyObject(""))});
  for (const Case& c : cases) {
    FakeModelServer server;
    server.Answer("/x", c.status, c.body);
    auto answer = Post(server.Base() + "/x", {}, Json::object(), shape);
    ASSERT_FALSE(answer) << c.status << " " << c.body;
    EXPECT_EQ(answer.error().Text(), c.want);
  }
}

TEST(Post, ReadsAtMost8MiB) {
  constexpr size_t kCap = 8 << 20;
  auto padded = [](size_t total) {
    std::string head = R"({"pad":")";
    return head + std::string(total - head.size() - 2, 'p') + "\"}";
  };
  FakeModelServer server;
  server.Answer("/exact", 200, padded(kCap));
  server.Answer("/over", 200, padded(kCap + 1));
  EXPECT_TRUE(Post(server.Base() + "/exact"));
  auto over = Post(server.Base() + "/over");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Text(), "model API answer is larger than 8 MiB");
}

// A body that ends before its Content-Length is used as far as it came,
// whether the header and the body arrived in one read or in two.
TEST(Post, UsesWhatWasReadOfABodyCutShortHoweverThePacketsFall) {
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n";
  const std::string body = R"({"message":{"role":"assistant","content":"a complete answer"}})";
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "header, pause, body" : "one write");
    kelvra::testing::RawServer server(split ? std::vector<std::string>{head, body}
                                            : std::vector<std::string>{head + body});
    auto answer = Post(server.url() + "/api/chat");
    ASSERT_TRUE(answer) << answer.error().Text();
    EXPECT_EQ((*answer)["message"]["content"], "a complete answer");
  }
}

// A connection that drops inside an answer that does not decode is reported
// as the read error, not as the decoder's complaint about the missing end.
TEST(Post, AnAnswerCutShortReportsTheReadError) {
  kelvra::testing::RawServer server(
      {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n"
       R"({"message":{"role":"assistant","content":"half an ans)"});
  auto answer = Post(server.url() + "/api/chat");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().Text(),
            "model API answer cut short: Post \"" + server.url() + "/api/chat\": unexpected EOF");
}

TEST(Post, RefusedConnectionGivesOllamaAdviceOnlyForPort11434) {
  ASSERT_TRUE(kelvra::testing::HoldLoopbackPort("127.0.0.11", 11434))
      << "127.0.0.11:11434 is taken; this test needs it refusing connections";
  const std::string advice =
      "Ollama is not running: start it with `ollama serve` (or choose another provider)";
  const std::string other = "http://127.0.0.1:" + std::to_string(testing::UnusedPort());
  struct Case {
    std::string url;
    bool advised;
  } cases[] = {
      {"http://127.0.0.11:11434/api/chat", true},
      {"http://user:pw@127.0.0.11:11434", true},
      {other + "/api/chat", false},
      {other + "/11434/api/chat", false},
      {other + "/api/chat?port=11434", false},
  };
  for (const auto& c : cases) {
    auto answer = Post(c.url);
    ASSERT_FALSE(answer) << c.url;
    EXPECT_EQ(answer.error().Text(),
              c.advised ? advice : "Post \"" + c.url + "\": connection refused");
  }
}

TEST(Post, AMalformedUrlGivesTheClientsError) {
  auto answer = Post("http://[::1/x");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().Text().starts_with("Post \"http://[::1/x\": "))
      << answer.error().Text();
}

TEST(Post, AnErrorTextNeverCarriesAKey) {
  const std::string key = "sk-live-0123456789abcdef";
  FakeModelServer server;
  server.Answer("/x", 401, R"({"error":"Incorrect API key provided: )" + key + R"("})");
  for (const ExtraHeaders& headers :
       {ExtraHeaders{{"Authorization", "Bearer " + key}}, ExtraHeaders{{"x-api-key", key}},
        ExtraHeaders{{"x-goog-api-key", key}}}) {
    auto answer = Post(server.Base() + "/x", headers);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().Text(),
              R"(model API returned HTTP 401: {"error":"Incorrect API key provided: [redacted]"})");
  }
}

TEST(Post, ErrorBodiesHideAnyPartOfAKeyAndAreCutBetweenCharacters) {
  const std::string key = "sk-live-0123456789abcdef";
  const std::string status = "model API returned HTTP 401: ";
  struct Case {
    std::string body, want;
  } cases[] = {
      {R"({"error":"bad key SK-LIVE-0123456789ABCDEF"})", R"({"error":"bad key [redacted]"})"},
      {R"({"error":"bad key sk-live-0123456789abcdef"})", R"({"error":"bad key [redacted]"})"},
      {"bad key " + key.substr(0, 12) + "...", "bad key [redacted]..."},
      {"see http://user:pw@proxy.example/", "see http://user:xxxxx@proxy.example/"},
      {std::string(299, 'a') + "\xC3\xA9", std::string(299, 'a')},  // no half é
  };
  FakeModelServer server;
  for (const auto& c : cases) {
    server.Answer("/x", 401, c.body);
    auto answer = Post(server.Base() + "/x", {{"x-api-key", key}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().Text(), status + c.want) << c.body;
  }
}

TEST(Post, CancellingTheContextEndsARequestInFlight) {
  // Declared before the server so that they outlive its handler threads.
  std::promise<void> arrived;
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  FakeModelServer server;
  server.On("/slow", [&](const httplib::Request&, httplib::Response& res) {
    arrived.set_value();
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    res.set_content("{}", "application/json");
  });
  Context ctx = Context::Background().WithCancel();
  auto pending = std::async(std::launch::async, [&] {
    return Post(server.Base() + "/slow", {}, Json::object(), kAnyAnswer, ctx);
  });
  arrived.get_future().wait();
  ctx.Cancel();
  auto answer = pending.get();
  {
    std::scoped_lock lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().Text(), "Post \"" + server.Base() + "/slow\": context canceled");
  EXPECT_TRUE(answer.error().Is(ErrCanceled()));
}

TEST(CheckShape, NamesThePathOfAWrongKind) {
  Shape shape = Shape::Object(
      "", {Shape::Array("items", Shape::Object("", {Shape::Text("name"), Shape::Integer("n")})),
           Shape::AnyObject("info")});
  struct Case {
    const char* json;
    const char* want;  // "" for success
  };
  const Case cases[] = {
      {R"({})", ""},
      {R"(null)", ""},
      {R"({"items":null,"info":null,"other":[1]})", ""},
      {R"({"items":[null,{"name":null,"n":null}]})", ""},
      {R"({"items":[{"name":"a","n":3}],"info":{"k":[1]}})", ""},
      {R"([])", "invalid JSON: expected an object, got an array"},
      {R"({"items":{}})", "invalid JSON: items: expected an array, got an object"},
      {R"({"items":[{},{"name":1}]})",
       "invalid JSON: items[1].name: expected a string, got a number"},
      {R"({"items":[{"n":1.5}]})", "invalid JSON: items[0].n: expected an integer, got a number"},
      {R"({"items":[{"n":"7"}]})", "invalid JSON: items[0].n: expected an integer, got a string"},
      {R"({"info":true})", "invalid JSON: info: expected an object, got a boolean"},
  };
  for (const Case& c : cases) {
    auto result = checkShape(Json::parse(c.json), shape);
    EXPECT_EQ(result ? "" : result.error().Text(), c.want) << c.json;
  }
}

TEST(ZeroValueReaders, GiveZeroForMissingOrNullMembers) {
  Json j = Json::parse(R"({"t":"x","n":5,"l":[1],"o":{"a":1},"nt":null})");
  EXPECT_EQ(textOf(j, "t"), "x");
  EXPECT_EQ(textOf(j, "nt"), "");
  EXPECT_EQ(textOf(j, "missing"), "");
  EXPECT_EQ(integerOf(j, "n"), 5);
  EXPECT_EQ(integerOf(j, "nt"), 0);
  EXPECT_EQ(itemsOf(j, "l").size(), 1u);
  EXPECT_TRUE(itemsOf(j, "nt").empty());
  EXPECT_EQ(objectOf(j, "o").size(), 1u);
  EXPECT_TRUE(objectOf(Json(nullptr), "o").empty());
  EXPECT_TRUE(has(j, "t"));
  EXPECT_FALSE(has(j, "nt"));
}

TEST(TrimSlashes, RemovesEveryTrailingSlashOnly) {
  EXPECT_EQ(trimSlashes("http://h/v1///"), "http://h/v1");
  EXPECT_EQ(trimSlashes("http://h/v1"), "http://h/v1");
  EXPECT_EQ(trimSlashes("///"), "");
}

}  // namespace
}  // namespace kelvra::agent::providers
