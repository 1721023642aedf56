// The provider-neutral conversation record every model adapter reads and
// writes, and the interfaces an adapter offers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json_writer.h"

namespace kelvra::agent {

struct ToolCall {
  std::string ID;
  std::string Name;
  std::optional<Json> Args;  // a JSON object; absent when the model sent none
  // Opaque data the vendor wants back on this call's own part (Gemini's
  // thought signature); empty when none came. Never shown or logged. The
  // "{}" spares g++'s missing-initializer warning to brace initialisers that
  // list only the fields above; so on the two last fields of Message.
  std::string Signature{};  // NOLINT(readability-redundant-member-init)
};

struct ToolResult {
  std::string CallID;
  std::string Name;
  std::string Content;  // the text shown to the model
  bool IsError = false;
};

// Why the model stopped, normalised; None on turns the loop makes itself.
enum class StopReason { None, End, Tool, Length, Other };

// "end", "tool", "length", "other", or "" for None.
const char* StopName(StopReason stop);

struct Message {
  std::string Role;  // "user" or "assistant"
  std::string Text;
  std::vector<ToolCall> ToolCalls;
  std::vector<ToolResult> ToolResults;
  StopReason Stop = StopReason::None;
  std::string StopRaw;  // the vendor's own reason, unchanged
  std::int64_t PromptTokens = 0;
  // Opaque data that came with the text (Gemini's thought signature), sent
  // back on the text's part; empty when none came. Never shown or logged.
  std::string TextSignature{};  // NOLINT(readability-redundant-member-init)
  // Why an "other" stop ends the question, in plain words, where the
  // vendor's reason alone would not say it ("the model declined to answer
  // (refusal)"); empty otherwise.
  std::string StopNote{};  // NOLINT(readability-redundant-member-init)
};

// One service tool as offered to the model.
struct Tool {
  std::string Name;
  std::string Description;
  std::optional<Json> Schema;
  bool ReadOnly = false;
};

// The payload of the error that says an answer was cut short.
struct Unfinished {
  std::string Reason;
  std::string Partial;
  std::vector<std::string> ToolsRun;
};

// An error carrying `u`, with the text "unfinished: <reason>; say "continue"
// to let it carry on".
Error UnfinishedError(Unfinished u);

// A model adapter.
class Provider {
 public:
  virtual ~Provider() = default;
  // One round trip to the model: returns an assistant turn whose tool calls
  // all have an ID. Honours cancellation of `ctx`.
  virtual Result<Message> Chat(const Context& ctx, const std::string& system,
                               const std::vector<Message>& history,
                               const std::vector<Tool>& tools) = 0;
  virtual std::string Model() const = 0;
  virtual std::string Name() const = 0;
  // Readies what the first Chat needs, beside the caller's other work: the
  // connection to the model host, and whatever the first Chat would learn
  // first. Sends nothing the first Chat would not; may run on another thread
  // while a Chat runs.
  virtual void Prepare(const Context& ctx) { (void)ctx; }
};

// Offered by adapters that know the model's context window.
class ContextReporter {
 public:
  virtual ~ContextReporter() = default;
  // The window in tokens; 0 while unknown.
  virtual std::int64_t ContextWindow() = 0;
};

}  // namespace kelvra::agent
