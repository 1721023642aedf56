// Ollama's native chat API, plus a discovery of the model's context length, so
// the server is asked for a window the context budget can rely on.
#include <cmath>
#include <limits>
#include <utility>

#include "agent/providers/adapters.h"

namespace kelvra::agent::providers {
namespace {

using namespace std::chrono_literals;

// A discovered length above this is not requested: large windows make a local
// server slow and memory-hungry. A configured one is used as it is.
constexpr std::int64_t kDiscoveredCap = 32768;
constexpr auto kShowLimit = 15s;
constexpr std::string_view kLengthSuffix = ".context_length";

Json assistantTurn(const Message& m) {
  Json calls = Json::array();
  for (const ToolCall& call : m.ToolCalls) {
    Json args = call.Args && call.Args->is_object() ? *call.Args : Json::object();
    calls.push_back({{"function", {{"name", call.Name}, {"arguments", std::move(args)}}}});
  }
  return {{"role", "assistant"}, {"content", m.Text}, {"tool_calls", std::move(calls)}};
}

std::int64_t wholePart(double value) {
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  if (!(value > 0)) return 0;
  return value >= kMax ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(std::trunc(value));
}

}  // namespace

Json ollamaRequest(const std::string& model, const std::string& system,
                   const std::vector<Message>& history, const std::vector<Tool>& tools,
                   std::int64_t numCtx) {
  Json messages = Json::array();
  messages.push_back({{"role", "system"}, {"content", system}});
  for (const Message& m : history) {
    if (!m.ToolResults.empty()) {
      for (const ToolResult& r : m.ToolResults)
        messages.push_back({{"role", "tool"}, {"tool_name", r.Name}, {"content", resultText(r)}});
    } else if (!m.ToolCalls.empty()) {
      messages.push_back(assistantTurn(m));
    } else {
      messages.push_back({{"role", m.Role}, {"content", m.Text}});
    }
  }
  Json body = {{"model", model},
               {"messages", std::move(messages)},
               {"tools", functionTools(tools)},
               {"stream", false}};
  if (numCtx > 0) body["options"] = {{"num_ctx", numCtx}};
  return body;
}

const Shape& ollamaAnswer() {
  static const Shape shape = [] {
    Shape function =
        Shape::Object("function", {Shape::Text("name"), Shape::AnyObject("arguments")});
    Shape message = Shape::Object(
        "message",
        {Shape::Text("content"), Shape::Array("tool_calls", Shape::Object("", {function}))});
    return Shape::Object(
        "", {message, Shape::Text("done_reason"), Shape::Integer("prompt_eval_count")});
  }();
  return shape;
}

Message ollamaReply(const Json& answer) {
  const Json& message = objectOf(answer, "message");
  const Json& calls = itemsOf(message, "tool_calls");
  Message reply;
  reply.Role = "assistant";
  reply.Text = textOf(message, "content");
  reply.PromptTokens = integerOf(answer, "prompt_eval_count");
  reply.StopRaw = textOf(answer, "done_reason");
  for (size_t k = 0; k < calls.size(); ++k) {
    const Json& function = objectOf(calls[k], "function");
    ToolCall call{"call_" + std::to_string(k), textOf(function, "name"), std::nullopt};
    if (has(function, "arguments")) call.Args = function["arguments"];
    reply.ToolCalls.push_back(std::move(call));
  }
  settleStop(reply);
  return reply;
}

std::int64_t trainedContext(const Json& showAnswer) {
  std::int64_t trained = 0;
  // Members are visited in ascending key order; the last match wins.
  for (const auto& [key, value] : objectOf(showAnswer, "model_info").items()) {
    if (key.ends_with(kLengthSuffix) && value.is_number()) trained = wholePart(value.get<double>());
  }
  return trained;
}

void Ollama::resolveCtx(const Context& ctx, bool ahead) {
  std::scoped_lock lock(discovery_);
  if (settled_) return;
  if (std::exchange(triedAhead_, false)) return;
  if (c_.NumCtx > 0) {
    numCtx_ = c_.NumCtx;
    settled_ = true;
    return;
  }
  static const Shape showShape = Shape::Object("", {Shape::AnyObject("model_info")});
  auto answer = post(ctx.WithTimeout(kShowLimit), *c_.HTTP, c_.BaseURL + "/api/show", {},
                     Json{{"model", c_.Model}}, showShape);
  // Without any answer (Ctrl-C, a server not up yet) nothing was learnt. An
  // attempt made ahead that was not cut short stands for the next chat's own.
  if (!answer && answer.error().Payload<NoAnswer>() != nullptr) {
    triedAhead_ = ahead && !ctx.Done();
    return;
  }
  settled_ = true;
  if (!answer) return;  // no window known: the context budget stays off
  trained_ = trainedContext(*answer);
  if (trained_ > 0) numCtx_ = std::min(trained_.load(), kDiscoveredCap);
}

void Ollama::Prepare(const Context& ctx) {
  if (c_.NumCtx > 0) return Adapter::Prepare(ctx);
  resolveCtx(ctx, true);
}

Result<Message> Ollama::Chat(const Context& ctx, const std::string& system,
                             const std::vector<Message>& history, const std::vector<Tool>& tools) {
  resolveCtx(ctx, false);
  auto answer =
      post(ctx, *c_.HTTP, c_.BaseURL + "/api/chat", {},
           ollamaRequest(c_.Model, system, history, tools, numCtx_.load()), ollamaAnswer());
  if (!answer) return Fail(answer.error());
  return ollamaReply(*answer);
}

}  // namespace kelvra::agent::providers
