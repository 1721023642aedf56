// Anthropic messages: the system prompt has its own member; tool calls and
// results are content blocks, results flagged by the API's own error flag.
#include "agent/providers/adapters.h"
#include "agent/schema.h"

namespace kelvra::agent::providers {
namespace {

constexpr int kMaxTokens = 8192;

// Text comes first, then calls, then results. A message with none of them gives an empty array,
// which appendTurn leaves out of the request.
Json contentBlocks(const Message& m) {
  Json blocks = Json::array();
  if (!m.Text.empty()) blocks.push_back({{"type", "text"}, {"text", m.Text}});
  for (const ToolCall& call : m.ToolCalls) {
    // The input is sent as an object in every case: a call with no arguments, or with arguments of
    // another kind, goes out with {}.
    Json input = call.Args && call.Args->is_object() ? *call.Args : Json::object();
    blocks.push_back(
        {{"type", "tool_use"}, {"id", call.ID}, {"name", call.Name}, {"input", std::move(input)}});
  }
  for (const ToolResult& r : m.ToolResults) {
    // A failed result is marked twice: content "no such file" goes out as "ERROR: no such file"
    // with is_error true.
    blocks.push_back({{"type", "tool_result"},
                      {"tool_use_id", r.CallID},
                      {"content", resultText(r)},
                      {"is_error", r.IsError}});
  }
  return blocks;
}

}  // namespace

Json anthropicRequest(const std::string& model, const std::string& system,
                      const std::vector<Message>& history, const std::vector<Tool>& tools) {
  Json messages = Json::array();
  // Neighbouring messages of one role end up in one turn, so a user message of tool results
  // followed by a user text becomes a single "content" list.
  for (const Message& m : history) appendTurn(messages, m.Role, "content", contentBlocks(m));
  Json toolList = Json::array();
  for (const Tool& tool : tools) {
    toolList.push_back({{"name", tool.Name},
                        {"description", tool.Description},
                        {"input_schema", cleanSchema(tool.Schema)}});
  }
  return {{"model", model},
          {"max_tokens", kMaxTokens},
          {"system", system},
          {"messages", listOrNull(std::move(messages))},
          {"tools", listOrNull(std::move(toolList))}};
}

const Shape& anthropicAnswer() {
  static const Shape shape = [] {
    // One shape serves both text and tool_use blocks, since a missing member passes the check; a
    // text block simply has no id, name or input.
    Shape block = Shape::Object("", {Shape::Text("type"), Shape::Text("text"), Shape::Text("id"),
                                     Shape::Text("name"), Shape::AnyObject("input")});
    return Shape::Object("", {Shape::Array("content", block), Shape::Text("stop_reason"),
                              Shape::Object("usage", {Shape::Integer("input_tokens")})});
  }();
  return shape;
}

Message anthropicReply(const Json& answer) {
  Message reply;
  reply.Role = "assistant";
  reply.PromptTokens = integerOf(objectOf(answer, "usage"), "input_tokens");
  reply.StopRaw = textOf(answer, "stop_reason");
  // Several text blocks are joined without a separator, calls keep their order, and blocks of
  // other types are skipped.
  for (const Json& block : itemsOf(answer, "content")) {
    std::string type = textOf(block, "type");
    if (type == "text") {
      reply.Text += textOf(block, "text");
    } else if (type == "tool_use") {
      ToolCall call{textOf(block, "id"), textOf(block, "name"), std::nullopt};
      // A missing or null input leaves Args absent rather than holding a JSON null.
      if (has(block, "input")) call.Args = block["input"];
      reply.ToolCalls.push_back(std::move(call));
    }
  }
  // Must come after the loop, because the stop reason depends on the tool calls gathered there as
  // well as on StopRaw.
  settleStop(reply);
  return reply;
}

Result<Message> Anthropic::Chat(const Context& ctx, const std::string& system,
                                const std::vector<Message>& history,
                                const std::vector<Tool>& tools) {
  // The key travels under a name ending in "-key", which is how post recognises it as a secret to
  // keep out of error texts.
  ExtraHeaders headers{{"anthropic-version", "2023-06-01"}, {"x-api-key", c_.APIKey}};
  auto answer = post(ctx, *c_.HTTP, trimSlashes(c_.BaseURL) + "/messages", headers,
                     anthropicRequest(c_.Model, system, history, tools), anthropicAnswer());
  if (!answer) return Fail(answer.error());
  return anthropicReply(*answer);
}

}  // namespace kelvra::agent::providers
