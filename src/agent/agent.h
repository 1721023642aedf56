// One conversation with a model that answers by calling the service's tools.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/conversation.h"
#include "mcpclient/session.h"
#include "mcpclient/usage.h"

namespace kelvra::agent {

// What a question ended with: the answer (possibly partial) and, when it was
// cut short or failed, the error.
struct AskResult {
  std::string Answer;
  std::optional<Error> Err;
};

// The engine never prints and holds no locks: it is used by one thread at a
// time and runs its callbacks on that thread.
class Agent {
 public:
  std::shared_ptr<agent::Provider> Provider;
  std::shared_ptr<mcpclient::Session> Session;
  std::string System;
  int MaxSteps = 0;  // 0: 25
  // Called just before a tool is sent to the service.
  std::function<void(const std::string& name, const Json& args)> OnTool;
  // Asked before a tool that is not read-only runs; absent means no. It gets
  // the question's context, so that a cancelled question stops the asking.
  std::function<bool(const Context& ctx, const std::string& name, const Json& args)> Confirm;
  // Receives context-budget notices.
  std::function<void(const std::string& text)> OnNotice;
  // Keys the program holds (the developer key, AI keys): the question, tool
  // results and errors, sources and notices are kept free of them, so none
  // reaches the model vendor or the screen.
  std::vector<std::string> Secrets;

  std::vector<Message> History;
  std::vector<std::string> Sources;
  std::vector<std::string> Notices;
  mcpclient::Usage Usage;

  // Runs one question to its end.
  AskResult Ask(const Context& ctx, const std::string& question);

  // Starts a new conversation; the tool cache, Usage and the creator's
  // fields are kept.
  void Reset();
  // Prompt tokens of the last model call and the model's context window.
  std::pair<std::int64_t, std::int64_t> ContextUse();

  // Tool bridge.
  Result<std::vector<Tool>> LoadTools(const Context& ctx);
  ToolResult runTool(const Context& ctx, const std::string& callID, const std::string& name,
                     const std::optional<Json>& args, const std::vector<Tool>& toolList);
  void collectSources(const Json& structured);

  // Context budget.
  std::int64_t historyBytes() const;
  void observe(std::int64_t prompt, std::int64_t sent);
  void compact();
  std::int64_t window();

 private:
  AskResult loop(const Context& ctx, const std::string& question);
  ToolResult callService(const Context& ctx, const std::string& callID, const std::string& name,
                         const std::optional<Json>& args, const std::vector<Tool>& toolList);

  std::vector<Tool> tools;
  std::uint64_t toolsRenewal = 0;  // the session renewal the tools were listed on
  std::int64_t lastPrompt = 0;
  std::int64_t lastSent = 0;
  bool overflowed = false;
  bool told = false;
};

// `list` with the texts of the JSON array `value` appended, skipping texts
// already present; anything but an array leaves the list as it is.
std::vector<std::string> addUnique(std::vector<std::string> list, const Json& value);

// The system prompt: the base text, then the service's guidance and each
// skill under headings.
std::string SystemPrompt(const std::string& guidance, const std::vector<std::string>& skills);

// The tool-result placeholder compaction leaves behind.
inline constexpr char kCompactedResult[] =
    "(older tool result removed to save context; call the tool again if you need it)";

}  // namespace kelvra::agent
