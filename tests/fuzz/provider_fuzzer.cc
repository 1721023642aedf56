// A model API's answer (KELVRA_FUZZ_VENDOR picks the API) as the adapter
// decodes it after a successful exchange, and the decoded turn sent back in
// the next request, as the question loop does.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/providers/adapters.h"

namespace {

using namespace kelvra;
using namespace kelvra::agent;
using namespace kelvra::agent::providers;

// One row per model API: the shape its answer must fit, the decoder that makes a message of it,
// and the builder of the next request. The members are plain function pointers, so the lambdas in
// the table can capture nothing.
struct Vendor {
  std::string_view name;
  const Shape& (*answer)();
  Result<Message> (*reply)(const Json&);
  Json (*request)(const std::vector<Message>&, const std::vector<Tool>&);
};

const Vendor kVendors[] = {
    {"openai", openAIAnswer, openAIReply,
     [](const std::vector<Message>& h, const std::vector<Tool>& t) {
       return openAIRequest("m", "system", h, t);
     }},
    {"anthropic", anthropicAnswer,
     [](const Json& j) -> Result<Message> { return anthropicReply(j); },
     [](const std::vector<Message>& h, const std::vector<Tool>& t) {
       return anthropicRequest("m", "system", h, t);
     }},
    {"google", googleAnswer, googleReply,
     [](const std::vector<Message>& h, const std::vector<Tool>& t) {
       return googleRequest("system", h, t);
     }},
    {"ollama", ollamaAnswer,
     [](const Json& j) -> Result<Message> {
       (void)trainedContext(j);  // the /api/show answer goes through the same decoder
       return ollamaReply(j);
     },
     [](const std::vector<Message>& h, const std::vector<Tool>& t) {
       return ollamaRequest("m", "system", h, t, 8192);
     }},
};

const Vendor& Chosen() {
  for (const Vendor& v : kVendors)
    if (v.name == KELVRA_FUZZ_VENDOR) return v;
  // A name that matches no row ends the run at its first input instead of fuzzing nothing.
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Looked up on the first input and kept; the reference stays good because the table lives as
  // long as the program.
  static const Vendor& vendor = Chosen();
  auto answer = ParseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  // The decoder is reached only by JSON that has passed the shape check.
  if (!answer || !checkShape(*answer, vendor.answer())) return 0;
  auto reply = vendor.reply(*answer);
  if (!reply) return 0;
  Message question, results;
  question.Role = results.Role = "user";
  question.Text = "q";
  // One result per tool call, under the call's own ID and name, so a reply with two calls is
  // answered by two results in one message.
  for (const ToolCall& call : reply->ToolCalls)
    results.ToolResults.push_back(
        {.CallID = call.ID, .Name = call.Name, .Content = "{}", .IsError = false});
  std::vector<Message> history = {question, *reply};
  // A reply without tool calls leaves a history of two messages, question and reply; otherwise the
  // results follow as a third, again from the user.
  if (!results.ToolResults.empty()) history.push_back(results);
  Tool tool;
  tool.Name = "t";
  (void)WriteJson(vendor.request(history, {tool}), JsonStyle::Compact);
  return 0;
}
