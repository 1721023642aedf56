// Vendor stop reasons in plain words.
#include <gtest/gtest.h>

#include "agent/providers/config.h"

namespace kelvra::agent::providers {
namespace {

TEST(StopNote, NamesEveryWithheldOrCutAnswerAndKeepsTheVendorsWord) {
  struct Case {
    const char* raw;
    const char* note;
  };
  const Case cases[] = {
      {"SAFETY", "the answer was blocked by the safety filters (SAFETY)"},
      {"RECITATION", "the answer was stopped for reciting protected material (RECITATION)"},
      {"PROHIBITED_CONTENT", "the answer was blocked for prohibited content (PROHIBITED_CONTENT)"},
      {"SPII", "the answer was blocked for holding sensitive personal information (SPII)"},
      {"BLOCKLIST", "the answer was blocked for holding blocklisted terms (BLOCKLIST)"},
      {"MALFORMED_FUNCTION_CALL",
       "the model wrote a tool call that could not be read (MALFORMED_FUNCTION_CALL)"},
      {"UNEXPECTED_TOOL_CALL", "the model called a tool it was not offered (UNEXPECTED_TOOL_CALL)"},
      {"content_filter", "the answer was withheld by the content filter (content_filter)"},
      {"refusal", "the model declined to answer (refusal)"},
      {"pause_turn", "the model paused a long turn (pause_turn)"},
      {"model_context_window_exceeded",
       "the conversation filled the model's context window (model_context_window_exceeded)"},
      {"Safety", "the answer was blocked by the safety filters (Safety)"},
      {"mystery_reason", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(stopNote(c.raw), c.note) << c.raw;
}

TEST(SettleStop, NotesOnlyAnOtherStop) {
  Message withCall;
  withCall.StopRaw = "SAFETY";
  withCall.ToolCalls = {{"call_0", "a", std::nullopt}};
  settleStop(withCall);
  EXPECT_EQ(withCall.Stop, StopReason::Tool);
  EXPECT_EQ(withCall.StopNote, "");

  Message bare;
  bare.StopRaw = "refusal";
  settleStop(bare);
  EXPECT_EQ(bare.Stop, StopReason::Other);
  EXPECT_EQ(bare.StopNote, "the model declined to answer (refusal)");
}

}  // namespace
}  // namespace kelvra::agent::providers
