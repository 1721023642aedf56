// Between the model's tool calls and the service's tools.
#include "agent/agent.h"
#include "base/redact.h"
#include "mcpclient/tools.h"

namespace kelvra::agent {
namespace {

// Counts bytes of the JSON text, not characters; the marker is added on top of it.
constexpr size_t kMaxResultBytes = 12000;
constexpr char kTruncatedMarker[] = "…(truncated; ask for a shorter range for full detail)";

// Failures become ordinary results with IsError set, so callService has a ToolResult to return on
// every path.
ToolResult ErrorResult(const std::string& callID, const std::string& name, std::string content) {
  return ToolResult{.CallID = callID, .Name = name, .Content = std::move(content), .IsError = true};
}

Tool FromListing(const Json& listed) {
  Tool tool;
  tool.Name = listed.value("name", "");
  if (auto d = listed.find("description"); d != listed.end() && d->is_string())
    tool.Description = *d;
  if (auto s = listed.find("inputSchema"); s != listed.end() && s->is_object()) {
    // A deep copy through text, so the cache shares nothing with the listing.
    if (auto text = WriteJson(*s, JsonStyle::Compact)) {
      if (auto copy = ParseJson(*text); copy && copy->is_object()) tool.Schema = std::move(*copy);
    }
  }
  if (auto a = listed.find("annotations"); a != listed.end() && a->is_object()) {
    auto hint = a->find("readOnlyHint");
    // Only a boolean true counts. The string "true" or a missing hint gives false, and callService
    // then asks before it runs the tool.
    tool.ReadOnly = hint != a->end() && hint->is_boolean() && hint->get<bool>();
  }
  return tool;
}

// Strings come out without quotes, floats through FormatJsonNumber, and the rest as compact JSON;
// a value that cannot be written gives "".
std::string TextOf(const Json& element) {
  if (element.is_string()) return element.get<std::string>();
  if (element.is_number_float()) return FormatJsonNumber(element.get<double>()).value_or("");
  return WriteJson(element, JsonStyle::Compact).value_or("");
}

}  // namespace

// Returns the cached list while it is not empty and the session's renewal count is unchanged. An
// empty cache is listed again on each call.
Result<std::vector<Tool>> Agent::LoadTools(const Context& ctx) {
  // A session the server forgot and that started anew may offer other tools;
  // the renewal listed them already when it could.
  mcpclient::Renewal renewal = Session->Renewed();
  const bool renewed = renewal.count != toolsRenewal;
  if (!tools.empty() && !renewed) return tools;
  // A renewal that brought its own list saves the request. If ListTools fails, the function
  // returns before it touches tools or toolsRenewal, so a renewal is noticed again next time.
  if (!renewed || !renewal.tools) {
    auto listed = Session->ListTools(ctx);
    if (!listed) return Fail(listed.error());
    renewal.tools = std::move(*listed);
  }
  tools.clear();
  for (const Json& t : *renewal.tools) {
    if (t.is_object()) tools.push_back(FromListing(t));
  }
  toolsRenewal = renewal.count;
  return tools;
}

ToolResult Agent::runTool(const Context& ctx, const std::string& callID, const std::string& name,
                          const std::optional<Json>& args, const std::vector<Tool>& toolList) {
  ToolResult result = callService(ctx, callID, name, args, toolList);
  // Services echo what they were sent, keys in headers or URLs among it.
  result.Content = RedactSecrets(std::move(result.Content), Secrets);
  return result;
}

// Works in a fixed order: find the tool, ask for permission, announce the call, make it, then
// record usage and sources. An unknown or refused tool never gets as far as CallTool.
ToolResult Agent::callService(const Context& ctx, const std::string& callID,
                              const std::string& name, const std::optional<Json>& args,
                              const std::vector<Tool>& toolList) {
  const Tool* tool = nullptr;
  for (const Tool& t : toolList) {
    if (t.Name == name) tool = &t;  // the last match wins
  }
  if (tool == nullptr) return ErrorResult(callID, name, "unknown tool " + name);
  // Confirm and OnTool see null for absent arguments, while CallTool below gets an empty object.
  const Json arguments = args.value_or(Json());
  // Without a Confirm handler, a tool that is not read-only is refused.
  if (!tool->ReadOnly && (!Confirm || !Confirm(ctx, name, arguments))) {
    // A cancellation while the question is open is reported as such, not as the user's refusal.
    if (auto cancelled = ctx.Err()) return ErrorResult(callID, name, cancelled->Text());
    return ErrorResult(callID, name, "the user did not allow " + name);
  }
  if (OnTool) OnTool(name, arguments);
  auto result = Session->CallTool(ctx, name, args.value_or(Json::object()));
  if (!result) return ErrorResult(callID, name, RedactURLPasswords(result.error().Text()));
  // Read before the isError check, so a result that reports an error updates Usage too; unknown
  // usage keeps the former value.
  if (auto [reported, known] = mcpclient::UsageOf(&*result); known) Usage = reported;
  if (result->isError) {
    std::string joined;
    for (const Json& item : result->content) {
      if (item.is_object() && item.value("type", "") == "text" && item.contains("text") &&
          item["text"].is_string()) {
        joined += item["text"].get<std::string>();
      }
    }
    return ErrorResult(callID, name, joined);
  }
  const Json structured = result->structuredContent.value_or(Json());
  std::string text = WriteJson(structured, JsonStyle::Compact).value_or("null");
  collectSources(structured);
  if (text.size() > kMaxResultBytes) {
    text.resize(kMaxResultBytes);
    text += kTruncatedMarker;
  }
  return ToolResult{.CallID = callID, .Name = name, .Content = std::move(text), .IsError = false};
}

void Agent::collectSources(const Json& structured) {
  Json object = structured;
  if (!object.is_object()) {
    auto reread = ParseJson(WriteJson(structured, JsonStyle::Compact).value_or(""));
    object = reread && reread->is_object() ? *reread : Json::object();
  }
  // Sources and Notices bypass the redaction in runTool, which covers Content only, so each text
  // is redacted here.
  auto cleaned = [this](const Json& list) {
    Json texts = Json::array();
    if (list.is_array()) {
      for (const Json& element : list) texts.push_back(RedactSecrets(TextOf(element), Secrets));
    }
    return texts;
  };
  Sources = addUnique(std::move(Sources), cleaned(object.value("attribution", Json())));
  Notices = addUnique(std::move(Notices), cleaned(object.value("notices", Json())));
}

// Keeps the first occurrence and the order: ["a"] with ["b","a","b"] gives ["a","b"].
std::vector<std::string> addUnique(std::vector<std::string> list, const Json& value) {
  if (!value.is_array()) return list;
  for (const Json& element : value) {
    std::string text = TextOf(element);
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
  }
  return list;
}

}  // namespace kelvra::agent
