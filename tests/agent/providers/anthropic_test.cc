// Anthropic messages: golden requests, headers, URLs and reply parsing.
#include "agent/providers/adapters.h"
#include "agent/providers/factory.h"
#include "fake_model_server.h"

namespace kelvra::agent::providers {
namespace {

using testing::FakeModelServer;
using testing::SampleHistory;
using testing::SampleTools;
using testing::Summary;

constexpr char kAnthropicTextAnswer[] =
    R"({"id":"msg_1","type":"message","role":"assistant","content":[{"type":"text","text":"Low risk."}],"stop_reason":"end_turn","usage":{"input_tokens":640,"output_tokens":4}})";

TEST(Anthropic, SendsTheGoldenRequestBodyAndHeaders) {
  FakeModelServer server;
  server.Answer("/v1/messages", 200, kAnthropicTextAnswer);
  auto provider = New({"anthropic", "", "sk-ant-test-1234", server.Base() + "/v1/", 0, nullptr});
  ASSERT_TRUE(provider) << provider.error().Text();
  auto reply = (*provider)->Chat(Context::Background(), testing::kSystem, SampleHistory(), {});
  ASSERT_TRUE(reply) << reply.error().Text();
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/v1/messages");
  EXPECT_EQ(seen[0].Header("X-Api-Key"), "sk-ant-test-1234");
  EXPECT_EQ(seen[0].Header("Anthropic-Version"), "2023-06-01");
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
  EXPECT_FALSE(seen[0].HasHeaderAnyCase("Authorization"));
  EXPECT_EQ(
      seen[0].body,
      R"({"max_tokens":8192,"messages":[)"
      R"({"content":[{"text":"Is my cellar at risk in Turku?","type":"text"}],"role":"user"},)"
      R"({"content":[{"text":"Let me check two things.","type":"text"},)"
      R"({"id":"call_1","input":{"days":3,"location":"Turku"},"name":"get_mould_risk_index","type":"tool_use"},)"
      R"({"id":"call_2","input":{},"name":"get_weather_forecast","type":"tool_use"}],"role":"assistant"},)"
      R"({"content":[{"content":"{\"index\":2.5}","is_error":false,"tool_use_id":"call_1","type":"tool_result"},)"
      R"({"content":"ERROR: service unavailable","is_error":true,"tool_use_id":"call_2","type":"tool_result"}],"role":"user"}],)"
      R"("model":"claude-haiku-5-5","system":"You help with mould risk.","tools":null})");
}

TEST(Anthropic, WritesToolsAndNullsForEmptyLists) {
  Message empty{"assistant", "", {}, {}, StopReason::End, "end_turn", 0};
  EXPECT_EQ(
      WriteJson(anthropicRequest("m", "s", {empty}, SampleTools()), JsonStyle::Compact).value(),
      R"({"max_tokens":8192,"messages":null,"model":"m","system":"s",)"
      R"("tools":[{"description":"Mould index \u0026 class \u003c0-6\u003e","input_schema":{)"
      R"("properties":{"location":{"description":"Place","properties":{},"type":"string"}},)"
      R"("required":["location"],"type":"object"},"name":"get_mould_risk_index"}]})");
  EXPECT_EQ(WriteJson(anthropicRequest("m", "", {}, {}), JsonStyle::Compact).value(),
            R"({"max_tokens":8192,"messages":null,"model":"m","system":"","tools":null})");
}

TEST(Anthropic, LeavesOutAnEmptyTurnAndJoinsTheTurnsAroundIt) {
  // The API refuses a message without content; consecutive user turns it
  // would combine itself, tool results first as it requires.
  EXPECT_EQ(
      WriteJson(anthropicRequest("m", "s", testing::NudgedHistory(), {})["messages"],
                JsonStyle::Compact)
          .value(),
      R"([{"content":[{"text":"Risk in Turku?","type":"text"}],"role":"user"},)"
      R"({"content":[{"id":"call_1","input":{"location":"Turku"},"name":"get_mould_risk_index","type":"tool_use"}],"role":"assistant"},)"
      R"({"content":[{"content":"{\"index\":2.5}","is_error":false,"tool_use_id":"call_1","type":"tool_result"},)"
      R"({"text":"Answer now.","type":"text"}],"role":"user"}])");
}

TEST(Anthropic, ParsesReplies) {
  struct Case {
    const char* name;
    const char* answer;
    const char* summary;
  };
  const Case cases[] = {
      {"text", kAnthropicTextAnswer, "assistant|Low risk.|end|end_turn|640|"},
      {"two text blocks joined as they are",
       R"({"content":[{"type":"text","text":"Low "},{"type":"text","text":"risk."}],"stop_reason":"end_turn"})",
       "assistant|Low risk.|end|end_turn|0|"},
      {"text then tool use",
       R"({"content":[{"type":"text","text":"Checking."},)"
       R"({"type":"tool_use","id":"toolu_1","name":"get_flood_risk","input":{"location":"Oulu"}}],)"
       R"("stop_reason":"tool_use","usage":{"input_tokens":9}})",
       R"(assistant|Checking.|tool|tool_use|9|toolu_1 get_flood_risk {"location":"Oulu"})"},
      {"cut at max_tokens",
       R"({"content":[{"type":"text","text":"Par"}],"stop_reason":"max_tokens"})",
       "assistant|Par|length|max_tokens|0|"},
      {"other block kinds skipped, null input absent",
       R"({"content":[{"type":"thinking","text":"hmm"},{"type":"tool_use","id":"t","name":"n","input":null}],"stop_reason":"tool_use"})",
       "assistant||tool|tool_use|0|t n absent"},
      {"no blocks is an empty reply", R"({"content":[],"stop_reason":"end_turn"})",
       "assistant||end|end_turn|0|"},
      {"a refusal keeps what was written",
       R"({"content":[{"type":"text","text":"I won't"}],"stop_reason":"refusal","stop_sequence":null})",
       "assistant|I won't|other|refusal|0||the model declined to answer (refusal)"},
      {"nothing at all", R"({})", "assistant||end||0|"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Summary(anthropicReply(Json::parse(c.answer))), c.summary) << c.name;
}

}  // namespace
}  // namespace kelvra::agent::providers
