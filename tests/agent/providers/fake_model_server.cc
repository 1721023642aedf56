#include "fake_model_server.h"

#include "support/process.h"

namespace kelvra::agent::providers::testing {

int UnusedPort() {
  return kelvra::testing::UnusedLoopbackPort();
}

std::vector<Message> SampleHistory() {
  Message question;
  question.Role = "user";
  question.Text = "Is my cellar at risk in Turku?";

  Message asked;
  asked.Role = "assistant";
  asked.Text = "Let me check two things.";
  asked.ToolCalls = {{"call_1", "get_mould_risk_index", Json{{"location", "Turku"}, {"days", 3}}},
                     {"call_2", "get_weather_forecast", std::nullopt}};
  asked.Stop = StopReason::Tool;
  asked.StopRaw = "tool_calls";
  asked.PromptTokens = 900;

  Message results;
  results.Role = "user";
  results.ToolResults = {{"call_1", "get_mould_risk_index", R"({"index":2.5})", false},
                         {"call_2", "get_weather_forecast", "service unavailable", true}};
  return {question, asked, results};
}

std::vector<Message> NudgedHistory() {
  auto turn = [](const char* role, const char* text) {
    Message m;
    m.Role = role;
    m.Text = text;
    return m;
  };
  Message asked = turn("assistant", "");
  asked.ToolCalls = {{"call_1", "get_mould_risk_index", Json{{"location", "Turku"}}}};
  Message results = turn("user", "");
  results.ToolResults = {{"call_1", "get_mould_risk_index", R"({"index":2.5})", false}};
  Message empty = turn("assistant", "");
  empty.Stop = StopReason::End;
  empty.StopRaw = "end_turn";
  return {turn("user", "Risk in Turku?"), asked, results, empty, turn("user", "Answer now.")};
}

std::vector<Tool> SampleTools() {
  Json schema = {{"$schema", "http://json-schema.org/draft-07/schema#"},
                 {"type", "object"},
                 {"additionalProperties", false},
                 {"properties", {{"location", {{"type", "string"}, {"description", "Place"}}}}},
                 {"required", {"location"}}};
  return {{"get_mould_risk_index", "Mould index & class <0-6>", schema, true}};
}

std::string Summary(const Message& m) {
  auto signature = [](const std::string& s) { return s.empty() ? "" : " #" + s; };
  std::string out = m.Role + "|" + m.Text + signature(m.TextSignature) + "|" + StopName(m.Stop) +
                    "|" + m.StopRaw + "|" + std::to_string(m.PromptTokens) + "|";
  for (size_t i = 0; i < m.ToolCalls.size(); ++i) {
    const ToolCall& call = m.ToolCalls[i];
    if (i > 0) out += ";";
    out += call.ID + " " + call.Name + " " + (call.Args ? call.Args->dump() : "absent") +
           signature(call.Signature);
  }
  if (!m.StopNote.empty()) out += "|" + m.StopNote;
  return out;
}

}  // namespace kelvra::agent::providers::testing
