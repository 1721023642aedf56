// OpenAI chat completions: the system prompt is the first message, tool
// results are "tool" messages, tool arguments travel as JSON text.
#include "agent/providers/adapters.h"
#include "agent/schema.h"

namespace kelvra::agent::providers {
namespace {

// Arguments as the API wants them: JSON text; absent arguments give "null".
std::string argumentsText(const std::optional<Json>& args) {
  if (!args) return "null";
  auto text = WriteJson(*args, JsonStyle::Compact);
  return text ? *text : "null";
}

Json assistantTurn(const Message& m) {
  Json calls = Json::array();
  for (const ToolCall& call : m.ToolCalls) {
    calls.push_back({{"id", call.ID},
                     {"type", "function"},
                     {"function", {{"name", call.Name}, {"arguments", argumentsText(call.Args)}}}});
  }
  return {{"role", "assistant"}, {"content", m.Text}, {"tool_calls", std::move(calls)}};
}

// A refusal comes as its own member beside a null content: it is the reply's
// text, and the stop says it was a refusal. A cut-off reply with nothing in
// it is not worth continuing: a reasoning model spent the whole output limit
// before writing a word.
void explainStop(Message& reply, const std::string& refusal) {
  if (!refusal.empty()) {
    if (reply.Text.empty()) reply.Text = refusal;
    reply.Stop = StopReason::Other;
    reply.StopNote = stopNote("refusal");
  } else if (reply.Stop == StopReason::Length && reply.Text.empty() && reply.ToolCalls.empty()) {
    reply.Stop = StopReason::Other;
    reply.StopNote =
        "the model reached its output limit before writing any answer (" + reply.StopRaw + ")";
  }
}

}  // namespace

Json functionTools(const std::vector<Tool>& tools) {
  Json list = Json::array();
  for (const Tool& tool : tools) {
    list.push_back({{"type", "function"},
                    {"function",
                     {{"name", tool.Name},
                      {"description", tool.Description},
                      {"parameters", cleanSchema(tool.Schema)}}}});
  }
  return listOrNull(std::move(list));
}

Json openAIRequest(const std::string& model, const std::string& system,
                   const std::vector<Message>& history, const std::vector<Tool>& tools) {
  Json messages = Json::array();
  messages.push_back({{"role", "system"}, {"content", system}});
  for (const Message& m : history) {
    if (!m.ToolResults.empty()) {
      for (const ToolResult& r : m.ToolResults)
        messages.push_back(
            {{"role", "tool"}, {"tool_call_id", r.CallID}, {"content", resultText(r)}});
    } else if (!m.ToolCalls.empty()) {
      messages.push_back(assistantTurn(m));
    } else {
      messages.push_back({{"role", m.Role}, {"content", m.Text}});
    }
  }
  return {{"model", model}, {"messages", std::move(messages)}, {"tools", functionTools(tools)}};
}

const Shape& openAIAnswer() {
  static const Shape shape = [] {
    Shape function = Shape::Object("function", {Shape::Text("name"), Shape::Text("arguments")});
    Shape call = Shape::Object("", {Shape::Text("id"), function});
    Shape message = Shape::Object("message", {Shape::Text("content"), Shape::Text("refusal"),
                                              Shape::Array("tool_calls", call)});
    Shape choice = Shape::Object("", {message, Shape::Text("finish_reason")});
    return Shape::Object("", {Shape::Array("choices", choice),
                              Shape::Object("usage", {Shape::Integer("prompt_tokens")})});
  }();
  return shape;
}

Result<Message> openAIReply(const Json& answer) {
  const Json& choices = itemsOf(answer, "choices");
  if (choices.empty()) return Fail("model returned no answer");
  const Json& choice = choices.front();
  const Json& message = objectOf(choice, "message");
  const Json& calls = itemsOf(message, "tool_calls");

  Message reply;
  reply.Role = "assistant";
  reply.Text = textOf(message, "content");
  reply.PromptTokens = integerOf(objectOf(answer, "usage"), "prompt_tokens");
  reply.StopRaw = textOf(choice, "finish_reason");
  for (size_t k = 0; k < calls.size(); ++k) {
    const Json& function = objectOf(calls[k], "function");
    ToolCall call;
    call.ID = textOf(calls[k], "id");
    if (call.ID.empty()) call.ID = "call_" + std::to_string(k);
    call.Name = textOf(function, "name");
    // Undecodable arguments are not an error: the tool is then called without any.
    if (auto args = ParseJson(textOf(function, "arguments")); args && args->is_object())
      call.Args = std::move(*args);
    reply.ToolCalls.push_back(std::move(call));
  }
  settleStop(reply);
  explainStop(reply, textOf(message, "refusal"));
  return reply;
}

Result<Message> OpenAI::Chat(const Context& ctx, const std::string& system,
                             const std::vector<Message>& history, const std::vector<Tool>& tools) {
  ExtraHeaders headers;
  if (!c_.APIKey.empty()) headers["Authorization"] = "Bearer " + c_.APIKey;
  auto answer = post(ctx, *c_.HTTP, trimSlashes(c_.BaseURL) + "/chat/completions", headers,
                     openAIRequest(c_.Model, system, history, tools), openAIAnswer());
  if (!answer) return Fail(answer.error());
  return openAIReply(*answer);
}

}  // namespace kelvra::agent::providers
