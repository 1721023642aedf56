// The engine's own work in one loop step on a long conversation: measuring
// the history, compacting it, and writing it as a model request body.
#include <benchmark/benchmark.h>

#include "agent/agent.h"

namespace kelvra::agent {
namespace {

class Windowed : public Provider, public ContextReporter {
 public:
  Result<Message> Chat(const Context&, const std::string&, const std::vector<Message>&,
                       const std::vector<Tool>&) override {
    return Fail("not used");
  }
  std::string Model() const override { return "bench"; }
  std::string Name() const override { return "bench"; }
  std::int64_t ContextWindow() override { return 8192; }
};

// A conversation of `results` tool calls, each answered with 12000 bytes.
std::vector<Message> Conversation(int results) {
  std::vector<Message> history;
  for (int i = 0; i < results; ++i) {
    Message call;
    call.Role = "assistant";
    call.ToolCalls.push_back(
        {"call_" + std::to_string(i), "get_weather_forecast",
         Json{{"latitude", -33.87}, {"longitude", 151.21}, {"forecast_days", 7}}});
    Message result;
    result.Role = "user";
    result.ToolResults.push_back(
        {"call_" + std::to_string(i), "get_weather_forecast", std::string(12000, 'x'), false});
    history.push_back(std::move(call));
    history.push_back(std::move(result));
  }
  return history;
}

void BM_HistoryBytes(benchmark::State& state) {
  Agent agent;
  agent.History = Conversation(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(agent.historyBytes());
}
BENCHMARK(BM_HistoryBytes)->Arg(5)->Arg(25)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_Compact(benchmark::State& state) {
  Agent agent;
  agent.Provider = std::make_shared<Windowed>();
  const auto history = Conversation(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    agent.History = history;
    agent.observe(8000, 1);  // well past 70 % of the window
    state.ResumeTiming();
    agent.compact();
  }
}
BENCHMARK(BM_Compact)->Arg(5)->Arg(25)->Arg(100)->Unit(benchmark::kMicrosecond);

// The generic part of every adapter's request: the history as compact JSON.
void BM_RequestBody(benchmark::State& state) {
  const auto history = Conversation(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Json messages = Json::array();
    for (const Message& m : history) {
      Json turn = {{"role", m.Role}, {"content", m.Text}};
      for (const ToolResult& r : m.ToolResults) turn["content"] = r.Content;
      for (const ToolCall& c : m.ToolCalls)
        turn["tool_calls"].push_back({{"id", c.ID}, {"arguments", *c.Args}});
      messages.push_back(std::move(turn));
    }
    benchmark::DoNotOptimize(
        WriteJson(Json{{"messages", std::move(messages)}}, JsonStyle::Compact));
  }
}
BENCHMARK(BM_RequestBody)->Arg(5)->Arg(25)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvra::agent

BENCHMARK_MAIN();
