// Vendor stop reasons that withhold or cut short an answer, in plain words, so
// that the unfinished line says what happened rather than the vendor's code.
#include <algorithm>
#include <cctype>
#include <utility>

#include "agent/providers/config.h"

namespace kelvra::agent::providers {
namespace {

// Lower-case vendor reason to its cause. Google's finish reasons, OpenAI's
// content filter and Anthropic's stop reasons do not overlap.
constexpr std::pair<std::string_view, std::string_view> kCauses[] = {
    {"safety", "the answer was blocked by the safety filters"},
    {"recitation", "the answer was stopped for reciting protected material"},
    {"prohibited_content", "the answer was blocked for prohibited content"},
    {"spii", "the answer was blocked for holding sensitive personal information"},
    {"blocklist", "the answer was blocked for holding blocklisted terms"},
    {"language", "the answer was in a language the model does not support"},
    {"malformed_function_call", "the model wrote a tool call that could not be read"},
    {"unexpected_tool_call", "the model called a tool it was not offered"},
    {"too_many_tool_calls", "the model called too many tools in a row"},
    {"content_filter", "the answer was withheld by the content filter"},
    {"refusal", "the model declined to answer"},
    {"pause_turn", "the model paused a long turn"},
    {"model_context_window_exceeded", "the conversation filled the model's context window"},
};

}  // namespace

std::string stopNote(std::string_view raw) {
  std::string key(raw);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [reason, cause] : kCauses)
    if (reason == key) return std::string(cause) + " (" + std::string(raw) + ")";
  return "";
}

void settleStop(Message& reply) {
  reply.Stop = stopFrom(reply.StopRaw, !reply.ToolCalls.empty());
  if (reply.Stop == StopReason::Other) reply.StopNote = stopNote(reply.StopRaw);
}

}  // namespace kelvra::agent::providers
