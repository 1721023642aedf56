// Google generateContent: the model is in the path, the assistant is "model",
// and calls carry no identifiers, so they are named after their part's index.
#include "agent/providers/adapters.h"
#include "agent/schema.h"

namespace kelvra::agent::providers {
namespace {

// A part as it goes back: a signature that came with it goes back on it.
Json withSignature(Json part, const std::string& signature) {
  if (!signature.empty()) part["thoughtSignature"] = signature;
  return part;
}

// Builds the part list of one turn: text first, then calls, then results. A message without any of
// these gives an empty array.
Json parts(const Message& m) {
  Json list = Json::array();
  // An empty text still makes a part when it has a signature, as the signature needs a part to
  // travel on.
  if (!m.Text.empty() || !m.TextSignature.empty())
    list.push_back(withSignature({{"text", m.Text}}, m.TextSignature));
  for (const ToolCall& call : m.ToolCalls) {
    // Absent arguments go back as null, which keeps them apart from a call made with an empty
    // object.
    Json args = call.Args ? *call.Args : Json(nullptr);
    list.push_back(withSignature(
        {{"functionCall", {{"name", call.Name}, {"args", std::move(args)}}}}, call.Signature));
  }
  // A result is tied to its call by the tool's name alone; r.CallID is not sent.
  for (const ToolResult& r : m.ToolResults) {
    list.push_back(
        {{"functionResponse", {{"name", r.Name}, {"response", {{"result", resultText(r)}}}}}});
  }
  return list;
}

// The error for an answer without candidates, naming the block reason when
// the prompt itself was blocked.
Error noAnswer(const Json& answer) {
  std::string blocked = textOf(objectOf(answer, "promptFeedback"), "blockReason");
  return Error(blocked.empty() ? "model returned no answer"
                               : "model returned no answer (blocked: " + blocked + ")");
}

}  // namespace

Json googleRequest(const std::string& system, const std::vector<Message>& history,
                   const std::vector<Tool>& tools) {
  Json contents = Json::array();
  // There are two roles on the wire: "assistant" becomes "model", and whatever else comes in
  // becomes "user".
  for (const Message& m : history)
    appendTurn(contents, m.Role == "assistant" ? "model" : "user", "parts", parts(m));
  Json declarations = Json::array();
  for (const Tool& tool : tools) {
    declarations.push_back({{"name", tool.Name},
                            {"description", tool.Description},
                            {"parameters", cleanSchema(tool.Schema)}});
  }
  Json instruction = {{"parts", Json::array({{{"text", system}}})}};
  Json toolList = Json::array({{{"functionDeclarations", listOrNull(std::move(declarations))}}});
  return {{"systemInstruction", std::move(instruction)},
          {"contents", listOrNull(std::move(contents))},
          {"tools", std::move(toolList)}};
}

const Shape& googleAnswer() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid; the language makes the first construction thread-safe.
  static const Shape shape = [] {
    Shape call = Shape::Object("functionCall", {Shape::Text("name"), Shape::AnyObject("args")});
    Shape part = Shape::Object("", {Shape::Text("text"), call, Shape::Text("thoughtSignature")});
    Shape content = Shape::Object("content", {Shape::Array("parts", part)});
    Shape candidate = Shape::Object("", {content, Shape::Text("finishReason")});
    return Shape::Object("",
                         {Shape::Array("candidates", candidate),
                          Shape::Object("promptFeedback", {Shape::Text("blockReason")}),
                          Shape::Object("usageMetadata", {Shape::Integer("promptTokenCount")})});
  }();
  return shape;
}

// Turns the first candidate into a Message; further ones are ignored. An empty part list is no
// error and gives a reply without text or calls.
Result<Message> googleReply(const Json& answer) {
  const Json& candidates = itemsOf(answer, "candidates");
  if (candidates.empty()) return Fail(noAnswer(answer));
  const Json& candidate = candidates.front();
  const Json& partList = itemsOf(objectOf(candidate, "content"), "parts");

  Message reply;
  reply.Role = "assistant";
  reply.PromptTokens = integerOf(objectOf(answer, "usageMetadata"), "promptTokenCount");
  reply.StopRaw = textOf(candidate, "finishReason");
  // k counts all parts, not just calls: for text, call, call the identifiers are call_1 and
  // call_2. They are unique within the reply, but the next reply may use them again.
  for (size_t k = 0; k < partList.size(); ++k) {
    const Json& part = partList[k];
    std::string signature = textOf(part, "thoughtSignature");
    if (!has(part, "functionCall")) {
      // Texts are joined with nothing between them, also when a call stood between them.
      reply.Text += textOf(part, "text");
      // The text goes back as one part; a signature comes on its last part.
      if (!signature.empty()) reply.TextSignature = std::move(signature);
      continue;
    }
    const Json& call = part["functionCall"];
    ToolCall toolCall{"call_" + std::to_string(k), textOf(call, "name"), std::nullopt,
                      std::move(signature)};
    if (has(call, "args")) toolCall.Args = call["args"];
    reply.ToolCalls.push_back(std::move(toolCall));
  }
  // Has to come after the loop: settleStop reads both StopRaw and ToolCalls to choose the stop.
  settleStop(reply);
  return reply;
}

Result<Message> Google::Chat(const Context& ctx, const std::string& system,
                             const std::vector<Message>& history, const std::vector<Tool>& tools) {
  // The model name goes into the path as it stands.
  std::string url = trimSlashes(c_.BaseURL) + "/models/" + c_.Model + ":generateContent";
  // The key travels in a header, so the URL does not hold it.
  auto answer = post(ctx, *c_.HTTP, url, {{"x-goog-api-key", c_.APIKey}},
                     googleRequest(system, history, tools), googleAnswer());
  if (!answer) return Fail(answer.error());
  return googleReply(*answer);
}

}  // namespace kelvra::agent::providers
