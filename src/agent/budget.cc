// Watching the prompt size the model reports, and making room when a local
// model's fixed context window fills up.
#include "agent/agent.h"

namespace kelvra::agent {

// Keeps a conversation inside a fixed context window by comparing the prompt tokens a model
// reports with the bytes sent. After each call observe() stores both figures and flags an
// overflow; before the next question compact() reads them and replaces old tool results with a
// placeholder. A provider that reports no window yields 0, which turns both checks off.
std::int64_t Agent::window() {
  auto* reporter = dynamic_cast<ContextReporter*>(Provider.get());
  return reporter ? reporter->ContextWindow() : 0;
}

std::int64_t Agent::historyBytes() const {
  std::int64_t total = 0;
  for (const Message& m : History) {
    total += static_cast<std::int64_t>(m.Text.size());
    for (const ToolResult& r : m.ToolResults) total += static_cast<std::int64_t>(r.Content.size());
    for (const ToolCall& c : m.ToolCalls) {
      size_t args = c.Args ? WriteJson(*c.Args, JsonStyle::Compact).value_or("null").size() : 4;
      total += static_cast<std::int64_t>(args + c.Name.size());
    }
  }
  return total;
}

void Agent::observe(std::int64_t prompt, std::int64_t sent) {
  // Zero counts as no report, so the earlier figures stay.
  if (prompt == 0) return;
  const std::int64_t w = window();
  // With lastPrompt 6000 and 12000 new bytes, a prompt below 8000 counts as overflow.
  const std::int64_t growth = sent - lastSent;
  // Fewer than one new token per six new bytes: the server dropped context.
  if (w > 0 && lastPrompt > 0 && growth > 0 && prompt < lastPrompt + growth / 6) {
    overflowed = true;
    if (!told && OnNotice) {
      told = true;
      OnNotice(
          "the conversation outgrew the model's " + std::to_string(w) +
          "-token context and the server dropped part of it, so this answer may have missed data; "
          "older tool results will be removed before your next question (or set "
          "KELVRA_OLLAMA_NUM_CTX higher)");
    }
  }
  lastPrompt = prompt;
  lastSent = sent;
}

void Agent::compact() {
  const std::int64_t w = window();
  if (w == 0) return;
  // For a window of 8192 the threshold is 5734.4, so 5735 tokens compact and 5734 do not.
  if (!overflowed && 0.7 * static_cast<double>(w) > static_cast<double>(lastPrompt)) return;
  int replaced = 0;
  for (Message& m : History) {
    for (ToolResult& r : m.ToolResults) {
      // Counts only fresh replacements, so a repeat pass gives no notice.
      if (r.Content == kCompactedResult) continue;
      r.Content = kCompactedResult;
      r.IsError = false;
      ++replaced;
    }
  }
  if (replaced > 0 && OnNotice) {
    std::string why = overflowed ? "context overflowed"
                                 : "context " + std::to_string(lastPrompt * 100 / w) + "% full";
    OnNotice(why + ": removed " + std::to_string(replaced) +
             " older tool results from the conversation (the answers are kept)");
  }
  // A zero lastPrompt skips the growth check on the next call, whose history has shrunk.
  lastPrompt = 0;
  lastSent = 0;
  overflowed = false;
  told = false;
}

}  // namespace kelvra::agent
