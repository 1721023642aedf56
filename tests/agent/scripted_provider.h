// A model that answers from a script and records what it was sent.
#pragma once

#include <deque>
#include <functional>

#include "agent/conversation.h"

namespace kelvra::agent::testing {

class ScriptedProvider : public Provider {
 public:
  // Each Chat takes the next reply; an empty script repeats `fallback`.
  std::deque<Result<Message>> script;
  std::function<Result<Message>()> fallback;
  std::vector<std::vector<Message>> seen;  // the history each call received
  std::vector<std::string> systems;

  Result<Message> Chat(const Context& ctx, const std::string& system,
                       const std::vector<Message>& history, const std::vector<Tool>&) override {
    seen.push_back(history);
    systems.push_back(system);
    if (auto err = ctx.Err()) return Fail(*err);
    if (script.empty()) return fallback ? fallback() : Fail("script ran out");
    auto next = std::move(script.front());
    script.pop_front();
    return next;
  }
  std::string Model() const override { return "scripted"; }
  std::string Name() const override { return "test"; }
};

// A scripted provider that also reports a context window.
class WindowedProvider : public ScriptedProvider, public ContextReporter {
 public:
  std::int64_t windowTokens = 0;
  std::int64_t ContextWindow() override { return windowTokens; }
};

inline Message Reply(std::string text, StopReason stop = StopReason::End,
                     std::vector<ToolCall> calls = {}, std::int64_t promptTokens = 0) {
  Message m;
  m.Role = "assistant";
  m.Text = std::move(text);
  m.Stop = stop;
  m.StopRaw = StopName(stop);
  m.ToolCalls = std::move(calls);
  m.PromptTokens = promptTokens;
  return m;
}

inline ToolCall Call(std::string id, std::string name, Json args = Json::object()) {
  return ToolCall{std::move(id), std::move(name), std::move(args)};
}

}  // namespace kelvra::agent::testing
