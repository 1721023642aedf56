// Google generateContent: golden requests, headers, the model path and reply parsing.
#include "agent/providers/adapters.h"
#include "agent/providers/factory.h"
#include "fake_model_server.h"

namespace kelvra::agent::providers {
namespace {

using testing::FakeModelServer;
using testing::SampleHistory;
using testing::SampleTools;
using testing::Summary;

// Checks the Google provider from both ends. Some tests go through New and Chat to a loopback
// server and look at the path, headers and body that arrive; the others call googleRequest and
// googleReply directly and need no socket. Requests are compared as exact compact JSON, so key
// order, nulls and escaping all count. Parsed replies are flattened by Summary into one line,
// which lets a table row hold the whole expected message. The constant below is the plain
// successful answer that several tests share.
constexpr char kGoogleTextAnswer[] =
    R"({"candidates":[{"content":{"role":"model","parts":[{"text":"Low risk."}]},"finishReason":"STOP"}],"usageMetadata":{"promptTokenCount":701,"totalTokenCount":720}})";

TEST(Google, SendsTheGoldenRequestBodyToTheModelPath) {
  FakeModelServer server;
  server.Answer("/v1beta/models/gemini-2.5-flash:generateContent", 200, kGoogleTextAnswer);
  // The base ends in a slash while the scripted path has a single one before "models", so a join
  // that doubled the slash would land in the server's 404 branch.
  auto provider = New({"google", "", "AIza-test-key-1234", server.Base() + "/v1beta/", 0, nullptr});
  ASSERT_TRUE(provider) << provider.error().Text();
  auto reply = (*provider)->Chat(Context::Background(), testing::kSystem, SampleHistory(), {});
  ASSERT_TRUE(reply) << reply.error().Text();
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  // Header compares names case-sensitively, so this pins the spelling on the wire as well as the
  // value.
  EXPECT_EQ(seen[0].Header("X-Goog-Api-Key"), "AIza-test-key-1234");
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
  // HTTP header names ignore case, so absence has to be checked in any spelling; an exact lookup
  // would miss "authorization".
  EXPECT_FALSE(seen[0].HasHeaderAnyCase("Authorization"));
  // A call without arguments goes out with "args":null, and a tool result is tied to its call by
  // name alone, with no id. The result stays a JSON string even when it holds JSON itself, and the
  // failed result differs from the good one only in its text.
  EXPECT_EQ(
      seen[0].body,
      R"({"contents":[{"parts":[{"text":"Is my cellar at risk in Turku?"}],"role":"user"},)"
      R"({"parts":[{"text":"Let me check two things."},)"
      R"({"functionCall":{"args":{"days":3,"location":"Turku"},"name":"get_mould_risk_index"}},)"
      R"({"functionCall":{"args":null,"name":"get_weather_forecast"}}],"role":"model"},)"
      R"({"parts":[{"functionResponse":{"name":"get_mould_risk_index","response":{"result":"{\"index\":2.5}"}}},)"
      R"({"functionResponse":{"name":"get_weather_forecast","response":{"result":"ERROR: service unavailable"}}}],"role":"user"}],)"
      R"("systemInstruction":{"parts":[{"text":"You help with mould risk."}]},"tools":[{"functionDeclarations":null}]})");
}

TEST(Google, PutsTheModelNameIntoThePathUnescaped) {
  FakeModelServer server;
  // The slash in "tuned/m-1.5" becomes an ordinary path separator, and both slashes at the end of
  // the base are dropped before "/models/" is added.
  server.Answer("/v1beta/models/tuned/m-1.5:generateContent", 200, kGoogleTextAnswer);
  auto provider =
      New({"google", "tuned/m-1.5", "key-1234", server.Base() + "/v1beta//", 0, nullptr});
  ASSERT_TRUE(provider);
  ASSERT_TRUE((*provider)->Chat(Context::Background(), "", {}, {}));
  EXPECT_EQ(server.Requests().size(), 1u);
}

// NudgedHistory has five turns. Without the empty assistant turn, the tool result and the nudge
// would stand side by side as two user turns, so their parts are put into one entry: five turns
// become three contents.
TEST(Google, LeavesOutAnEmptyTurnAndJoinsTheTurnsAroundIt) {
  // The API refuses a content without parts and wants user and model turns
  // to alternate.
  EXPECT_EQ(
      WriteJson(googleRequest("s", testing::NudgedHistory(), {})["contents"], JsonStyle::Compact)
          .value(),
      R"([{"parts":[{"text":"Risk in Turku?"}],"role":"user"},)"
      R"({"parts":[{"functionCall":{"args":{"location":"Turku"},"name":"get_mould_risk_index"}}],"role":"model"},)"
      R"({"parts":[{"functionResponse":{"name":"get_mould_risk_index","response":{"result":"{\"index\":2.5}"}}},)"
      R"({"text":"Answer now."}],"role":"user"}])");
}

TEST(Google, WritesDeclarationsAndNullsForEmptyLists) {
  // This message has no text, calls or results, so it yields no parts and is dropped; the list
  // left empty is written as null, not [].
  Message empty{"user", "", {}, {}, StopReason::None, "", 0};
  EXPECT_EQ(
      WriteJson(googleRequest("s", {empty}, SampleTools()), JsonStyle::Compact).value(),
      R"({"contents":null,"systemInstruction":{"parts":[{"text":"s"}]},)"
      R"("tools":[{"functionDeclarations":[{"description":"Mould index \u0026 class \u003c0-6\u003e",)"
      R"("name":"get_mould_risk_index","parameters":{"properties":{"location":{"description":"Place",)"
      R"("properties":{},"type":"string"}},"required":["location"],"type":"object"}}]}]})");
  // No history at all gives the same null as a history whose only turn was dropped.
  EXPECT_EQ(
      WriteJson(googleRequest("", {}, {}), JsonStyle::Compact).value(),
      R"({"contents":null,"systemInstruction":{"parts":[{"text":""}]},"tools":[{"functionDeclarations":null}]})");
}

TEST(Google, ParsesReplies) {
  struct Case {
    const char* name;
    const char* answer;
    const char* summary;
  };
  // Call ids come from the part's position, counting text parts too: "Checking." is part 0, so the
  // call after it is call_1. A call turns STOP or a missing finish reason into "tool", but
  // MAX_TOKENS stays "length" even with a call, so a cut-off reply is not taken for a complete
  // request.
  const Case cases[] = {
      {"text", kGoogleTextAnswer, "assistant|Low risk.|end|STOP|701|"},
      {"text part counted before a call",
       R"({"candidates":[{"content":{"parts":[{"text":"Checking."},)"
       R"({"functionCall":{"name":"get_air_quality","args":{"location":"Vaasa"}}}]},"finishReason":"STOP"}]})",
       R"(assistant|Checking.|tool|STOP|0|call_1 get_air_quality {"location":"Vaasa"})"},
      {"two calls",
       R"({"candidates":[{"content":{"parts":[{"functionCall":{"name":"a"}},{"functionCall":{"name":"b","args":{}}}]}}]})",
       "assistant||tool||0|call_0 a absent;call_1 b {}"},
      {"MAX_TOKENS with a call",
       R"({"candidates":[{"content":{"parts":[{"functionCall":{"name":"a","args":null}}]},"finishReason":"MAX_TOKENS"}]})",
       "assistant||length|MAX_TOKENS|0|call_0 a absent"},
      {"texts joined, null call is text",
       R"({"candidates":[{"content":{"parts":[{"text":"a"},{"text":"b","functionCall":null}]},"finishReason":"SAFETY"}]})",
       "assistant|ab|other|SAFETY|0||the answer was blocked by the safety filters (SAFETY)"},
      {"signatures stay with their parts",
       R"({"candidates":[{"content":{"parts":[{"functionCall":{"name":"a"},"thoughtSignature":"A"},)"
       R"({"functionCall":{"name":"b"}},{"text":"x"},{"text":"y","thoughtSignature":"C"}]},"finishReason":"STOP"}]})",
       "assistant|xy #C|tool|STOP|0|call_0 a absent #A;call_1 b absent"},
      {"only the first candidate",
       R"({"candidates":[{"content":{"parts":[{"text":"one"}]}},{"content":{"parts":[{"text":"two"}]}}]})",
       "assistant|one|end||0|"},
      {"a candidate without content", R"({"candidates":[{"finishReason":"RECITATION"}]})",
       "assistant||other|RECITATION|0||the answer was stopped for reciting protected material "
       "(RECITATION)"},
      {"an unknown finish reason has no note",
       R"({"candidates":[{"content":{"parts":[]},"finishReason":"NEW_REASON"}]})",
       "assistant||other|NEW_REASON|0|"},
  };
  for (const Case& c : cases) {
    auto reply = googleReply(Json::parse(c.answer));
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(Summary(*reply), c.summary) << c.name;
  }
}

TEST(Google, AnAnswerWithoutCandidatesIsNoAnswerNamingABlockedPrompt) {
  FakeModelServer server;
  server.Answer(
      "/v1beta/models/gemini-2.5-flash:generateContent", 200,
      R"({"promptFeedback":{"blockReason":"PROHIBITED_CONTENT"},"usageMetadata":{"promptTokenCount":12}})");
  auto provider = New({"google", "", "key-1234", server.Base() + "/v1beta", 0, nullptr});
  ASSERT_TRUE(provider);
  // The HTTP status is 200, yet Chat must fail: a reply without candidates is an error, not an
  // empty message.
  auto reply = (*provider)->Chat(Context::Background(), "", {}, {});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().Text(), "model returned no answer (blocked: PROHIBITED_CONTENT)");
  // With no blockReason to report, the error ends without the bracketed part.
  for (const char* answer : {R"({"candidates":[]})", R"({"promptFeedback":{}})"}) {
    EXPECT_EQ(googleReply(Json::parse(answer)).error().Text(), "model returned no answer")
        << answer;
  }
}

TEST(Google, SendsEachSignatureBackOnItsOwnPartOnly) {
  Message asked;
  asked.Role = "assistant";
  // An empty object and absent arguments are kept apart: the first is sent as {}, the second as
  // null.
  asked.ToolCalls = {{"call_0", "a", Json::object(), "A"}, {"call_1", "b", std::nullopt}};
  Message answered;
  answered.Role = "assistant";
  answered.TextSignature = "C";  // a signature may come on a part with no text
  // Both assistant turns merge into one model entry with three parts. Only the first and third
  // carry a thoughtSignature, and the third exists just to hold "C".
  EXPECT_EQ(
      WriteJson(googleRequest("s", {asked, answered}, {})["contents"], JsonStyle::Compact).value(),
      R"([{"parts":[{"functionCall":{"args":{},"name":"a"},"thoughtSignature":"A"},)"
      R"({"functionCall":{"args":null,"name":"b"}},{"text":"","thoughtSignature":"C"}],)"
      R"("role":"model"}])");
}

}  // namespace
}  // namespace kelvra::agent::providers
