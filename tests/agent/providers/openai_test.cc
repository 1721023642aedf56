// OpenAI chat completions: golden requests, headers, URLs and reply parsing.
#include "agent/providers/adapters.h"
#include "agent/providers/factory.h"
#include "fake_model_server.h"

namespace kelvra::agent::providers {
namespace {

using testing::FakeModelServer;
using testing::SampleHistory;
using testing::SampleTools;
using testing::Summary;

// Checks the OpenAI provider, which also serves "openai-compatible" endpoints: what it sends,
// where it sends it and how it reads replies. Tests of paths, headers and the golden body run
// Build and Chat against a loopback server; the rest call openAIRequest and openAIReply directly.
// Tool arguments need the most care, because this API carries them as JSON text inside a string,
// so they are encoded on the way out and decoded on the way in. One test sends a parsed reply back
// through the request writer to cover both directions.
constexpr char kOpenAiTextAnswer[] =
    R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"Low risk."},"finish_reason":"stop"}],"usage":{"prompt_tokens":812,"completion_tokens":5}})";

// The model is fixed, so tests vary only the provider name, base and key. A failed New is recorded
// with its error text, and null is returned because there is no value to dereference.
std::shared_ptr<Provider> Build(const std::string& provider, const std::string& base,
                                const std::string& key) {
  auto built = New({provider, "gpt-5-mini", key, base, 0, nullptr});
  EXPECT_TRUE(built) << built.error().Text();
  return built ? *built : nullptr;
}

TEST(OpenAI, SendsTheGoldenRequestBody) {
  FakeModelServer server;
  server.Answer("/v1/chat/completions", 200, kOpenAiTextAnswer);
  auto provider = Build("openai", server.Base() + "/v1", "sk-test-key-1234");
  ASSERT_TRUE(provider->Chat(Context::Background(), testing::kSystem, SampleHistory(), {}));
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  // Arguments are a string of escaped JSON, not an object, and a call without any sends the text
  // "null". Results refer to their call by tool_call_id, so call_1 and call_2 must match the ids
  // in the assistant message.
  EXPECT_EQ(
      seen[0].body,
      R"({"messages":[{"content":"You help with mould risk.","role":"system"},)"
      R"({"content":"Is my cellar at risk in Turku?","role":"user"},)"
      R"({"content":"Let me check two things.","role":"assistant","tool_calls":[)"
      R"({"function":{"arguments":"{\"days\":3,\"location\":\"Turku\"}","name":"get_mould_risk_index"},"id":"call_1","type":"function"},)"
      R"({"function":{"arguments":"null","name":"get_weather_forecast"},"id":"call_2","type":"function"}]},)"
      R"({"content":"{\"index\":2.5}","role":"tool","tool_call_id":"call_1"},)"
      R"({"content":"ERROR: service unavailable","role":"tool","tool_call_id":"call_2"}],)"
      R"("model":"gpt-5-mini","tools":null})");
}

TEST(OpenAI, WritesToolsWithCleanedSchemas) {
  Json body = openAIRequest("m", "", {}, SampleTools());
  EXPECT_EQ(
      WriteJson(body, JsonStyle::Compact).value(),
      R"({"messages":[{"content":"","role":"system"}],"model":"m","tools":[{"function":{)"
      R"("description":"Mould index \u0026 class \u003c0-6\u003e","name":"get_mould_risk_index",)"
      R"("parameters":{"properties":{"location":{"description":"Place","properties":{},"type":"string"}},)"
      R"("required":["location"],"type":"object"}},"type":"function"}]})");
}

TEST(OpenAI, PlainTurnsKeepTheirRoleAndAResultsTurnDropsItsText) {
  Message assistant{"assistant", "Earlier answer.", {}, {}, StopReason::End, "stop", 3};
  // The turn has both text and a result, and only the result is sent, as a "tool" message. One
  // system message, one assistant turn and one result give three messages.
  Message results{"user", "ignored", {}, {{"c9", "t", "ok", false}}, StopReason::None, "", 0};
  Json body = openAIRequest("m", "s", {assistant, results}, {});
  EXPECT_EQ(WriteJson(body["messages"], JsonStyle::Compact).value(),
            R"([{"content":"s","role":"system"},{"content":"Earlier answer.","role":"assistant"},)"
            R"({"content":"ok","role":"tool","tool_call_id":"c9"}])");
}

TEST(OpenAI, SendsAnEmptyTurnAsEmptyText) {
  // The API takes "" (never null) as the content of an assistant message
  // without tool calls.
  Json messages = openAIRequest("m", "s", testing::NudgedHistory(), {})["messages"];
  // Five turns plus the leading system message make six, which puts the empty assistant turn at
  // index 4.
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(WriteJson(messages[4], JsonStyle::Compact).value(),
            R"({"content":"","role":"assistant"})");
  EXPECT_EQ(WriteJson(messages[5], JsonStyle::Compact).value(),
            R"({"content":"Answer now.","role":"user"})");
}

TEST(OpenAI, SendsAuthorizationOnlyWithAKeyAndTrimsTheBase) {
  struct Case {
    std::string provider, baseSuffix, key, path, authorization;
  };
  // Slashes at the end of the base are trimmed however many there are, so "/v1//" still gives
  // /v1/chat/completions. Nothing is added in their place: a base without "/v1" leads to
  // /chat/completions.
  const Case cases[] = {
      {"openai", "/v1", "sk-test-key-1234", "/v1/chat/completions", "Bearer sk-test-key-1234"},
      {"openai", "/v1/", "sk-test-key-1234", "/v1/chat/completions", "Bearer sk-test-key-1234"},
      {"openai-compatible", "/v1//", "", "/v1/chat/completions", ""},
      {"openai-compatible", "", "local", "/chat/completions", "Bearer local"},
  };
  for (const Case& c : cases) {
    // A new server for each case keeps the request count at one and the scripted paths apart.
    FakeModelServer server;
    server.Answer(c.path, 200, kOpenAiTextAnswer);
    auto provider = Build(c.provider, server.Base() + c.baseSuffix, c.key);
    ASSERT_TRUE(provider->Chat(Context::Background(), "", {}, {}));
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, c.path);
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
    // Header returns "" for a missing header as well as an empty one, so presence is checked
    // separately.
    EXPECT_EQ(seen[0].HasHeaderAnyCase("Authorization"), !c.authorization.empty()) << c.provider;
    EXPECT_EQ(seen[0].Header("Authorization"), c.authorization);
  }
}

TEST(OpenAI, ParsesReplies) {
  struct Case {
    const char* name;
    const char* answer;
    const char* summary;
  };
  // An id from the server is kept; a missing or empty one is replaced by "call_" and the call's
  // position, so the second call becomes call_1. Arguments count only if their text decodes to an
  // object: "{oops" and "[1]" are both recorded as absent. The stop is not a plain copy of
  // finish_reason either. "length" stays length when there is a call, but with neither text nor
  // call it becomes "other" with a note, and a refusal becomes "other" although the raw reason is
  // "stop".
  const Case cases[] = {
      {"text", kOpenAiTextAnswer, "assistant|Low risk.|end|stop|812|"},
      {"tool calls, one without id",
       R"({"choices":[{"message":{"content":null,"tool_calls":[)"
       R"({"id":"call_x","type":"function","function":{"name":"a","arguments":"{\"days\":2}"}},)"
       R"({"id":"","type":"function","function":{"name":"b","arguments":"{}"}}]},)"
       R"("finish_reason":"tool_calls"}]})",
       R"(assistant||tool|tool_calls|0|call_x a {"days":2};call_1 b {})"},
      {"undecodable and non-object arguments",
       R"({"choices":[{"message":{"tool_calls":[{"function":{"name":"a","arguments":"{oops"}},)"
       R"({"function":{"name":"b","arguments":"[1]"}},{"function":{"name":"c"}}]},"finish_reason":"tool_calls"}]})",
       "assistant||tool|tool_calls|0|call_0 a absent;call_1 b absent;call_2 c absent"},
      {"tool_calls without calls",
       R"({"choices":[{"message":{"content":"Done."},"finish_reason":"tool_calls"}]})",
       "assistant|Done.|tool|tool_calls|0|"},
      {"cut off with a call",
       R"({"choices":[{"message":{"tool_calls":[{"id":"i","function":{"name":"a","arguments":"{}"}}]},"finish_reason":"length"}]})",
       "assistant||length|length|0|i a {}"},
      {"content filter",
       R"({"choices":[{"message":{"content":""},"finish_reason":"content_filter"}]})",
       "assistant||other|content_filter|0||the answer was withheld by the content filter "
       "(content_filter)"},
      {"a refusal is the text",
       R"({"choices":[{"message":{"content":null,"refusal":"I can't help."},"finish_reason":"stop"}]})",
       "assistant|I can't help.|other|stop|0||the model declined to answer (refusal)"},
      {"cut off before any text",
       R"({"choices":[{"message":{"content":"","refusal":null},"finish_reason":"length"}]})",
       "assistant||other|length|0||the model reached its output limit before writing any answer "
       "(length)"},
      {"only the first choice",
       R"({"choices":[{"message":{"content":"one"},"finish_reason":"stop"},{"message":{"content":"two"}}]})",
       "assistant|one|end|stop|0|"},
  };
  for (const Case& c : cases) {
    auto reply = openAIReply(Json::parse(c.answer));
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(Summary(*reply), c.summary) << c.name;
  }
}

TEST(OpenAI, AnAnswerWithoutChoicesIsNoAnswer) {
  // A missing, empty or null list must all end in the same error; reading a first choice is only
  // possible once one exists.
  for (const char* answer : {R"({})", R"({"choices":[]})", R"({"choices":null})"}) {
    auto reply = openAIReply(Json::parse(answer));
    ASSERT_FALSE(reply) << answer;
    EXPECT_EQ(reply.error().Text(), "model returned no answer");
  }
}

TEST(OpenAI, UndecodableArgumentsGoBackAsNull) {
  // "{oops" cannot be decoded, so the parsed call holds no arguments, and the request built from
  // it must still carry valid JSON text in that field.
  auto reply = openAIReply(Json::parse(
      R"({"choices":[{"message":{"tool_calls":[{"id":"k","function":{"name":"a","arguments":"{oops"}}]}}]})"));
  ASSERT_TRUE(reply);
  Json body = openAIRequest("m", "", {*reply}, {});
  // Index 0 is the system message, so the reply sent back is at 1. The expected value is the
  // four-letter string, not a JSON null.
  EXPECT_EQ(body["messages"][1]["tool_calls"][0]["function"]["arguments"], "null");
}

}  // namespace
}  // namespace kelvra::agent::providers
