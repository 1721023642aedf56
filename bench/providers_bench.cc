// Per-request client overhead of the model adapters against a loopback fake
// that answers at once: encoding a 25-turn history, the exchange and decoding,
// with median and p99 over 1000 requests and the TCP connections used, next
// to a bare POST of the same bytes (the loopback round trip itself) and the
// time a cancelled request takes to return.
#include <httplib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "agent/providers/adapters.h"
#include "agent/providers/factory.h"

namespace {

using namespace kelvra;
using namespace kelvra::agent;
using namespace kelvra::agent::providers;
using Clock = std::chrono::steady_clock;

// Times the model adapters against one in-process HTTP server that Fake() starts on first use and
// the later benchmarks share. History() and Tools() supply a fixed conversation, Build() points an
// adapter at the fake's port, and the encode and decode benchmarks skip the network altogether.
// The networked ones take their own clock readings, hand them to the library as manual time and
// keep them as microsecond samples for Report(). Those that count connections send one request
// first and then clear the shared set. The cancellation run instead parks its request in the
// server through Hold, AwaitHeld and Release.
constexpr int kRequests = 1000;

// Canned answers per path; counts the distinct client connections it sees.
class FakeModels {
 public:
  FakeModels() {
    // Without TCP_NODELAY the fake's header and body writes meet delayed ACKs
    // and every answer waits 40 ms.
    server_.set_tcp_nodelay(true);
    // httplib closes a connection after a set number of requests, so a low limit would add
    // reconnects of the server's making to the connection count of a 1000-request run.
    server_.set_keep_alive_max_count(1000000);
    server_.set_keep_alive_timeout(60);
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The lock ends with this block because Hold takes the same mutex, which is not recursive;
        // holding it across that call would deadlock.
        std::lock_guard lock(mu_);
        // The clients all come from the loopback address, so the source port tells connections
        // apart. A kept-alive connection repeats its port and the set ignores the duplicate.
        connections_.insert(req.remote_port);
      }
      // Matching the prefix catches whatever path an adapter appends to a base URL ending in
      // /hold.
      if (req.path.starts_with("/hold")) return Hold(res);
      auto it = answers_.find(req.path);
      res.set_content(it == answers_.end() ? "{}" : it->second, "application/json");
    });
    // Binding before the thread starts fixes the port, so Base() is usable as soon as the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeModels() {
    // Handlers still waiting in Hold must be woken first, or the server's workers could not finish
    // and the join would block.
    Release();
    server_.stop();
    thread_.join();
  }

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Takes no lock, and the handler reads the map without one too, so answers must be registered
  // before the first request. Fake() does this inside its static initialiser.
  void Answer(const std::string& path, std::string body) { answers_[path] = std::move(body); }
  size_t Connections() {
    std::lock_guard lock(mu_);
    return connections_.size();
  }
  void ResetConnections() {
    std::lock_guard lock(mu_);
    connections_.clear();
  }
  // Waits until a request to /hold has arrived.
  void AwaitHeld() {
    std::unique_lock lock(mu_);
    // The count remembers a request that arrived before this call, and taking one off below makes
    // each wait consume exactly one arrival.
    cv_.wait(lock, [&] { return held_ > 0; });
    --held_;
  }
  void Release() {
    std::lock_guard lock(mu_);
    // Counts up instead of setting a flag, so nothing has to be reset between rounds. Both kinds
    // of waiter share the condition variable, hence notify_all.
    ++releases_;
    cv_.notify_all();
  }

 private:
  void Hold(httplib::Response& res) {
    std::unique_lock lock(mu_);
    ++held_;
    cv_.notify_all();
    // Read under the same lock that announced the arrival, so a Release that follows AwaitHeld is
    // always noticed: with releases_ at 4 the handler remembers 4 and leaves once it becomes 5.
    int seen = releases_;
    cv_.wait(lock, [&] { return releases_ != seen; });
    res.set_content("{}", "application/json");
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::map<std::string, std::string> answers_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<int> connections_;
  int held_ = 0;
  int releases_ = 0;
};

FakeModels& Fake() {
  // Initialised once, on the first call, with the answers in place before a caller gets the
  // reference.
  static FakeModels* fake = [] {
    auto* f = new FakeModels();  // lives for the process; its thread is stopped at exit
    f->Answer(
        "/v1/chat/completions",
        R"({"choices":[{"message":{"content":"The risk stays low this week.","tool_calls":[{"id":"c1","type":"function","function":{"name":"get_weather_forecast","arguments":"{\"location\":\"Turku\",\"days\":7}"}}]},"finish_reason":"tool_calls"}],"usage":{"prompt_tokens":9120}})");
    f->Answer(
        "/v1/messages",
        R"({"content":[{"type":"text","text":"The risk stays low this week."},{"type":"tool_use","id":"t1","name":"get_weather_forecast","input":{"location":"Turku","days":7}}],"stop_reason":"tool_use","usage":{"input_tokens":9120}})");
    f->Answer(
        "/v1beta/models/gemini-2.5-flash:generateContent",
        R"({"candidates":[{"content":{"parts":[{"text":"The risk stays low this week."},{"functionCall":{"name":"get_weather_forecast","args":{"location":"Turku","days":7}}}]},"finishReason":"STOP"}],"usageMetadata":{"promptTokenCount":9120}})");
    f->Answer(
        "/api/chat",
        R"({"message":{"content":"The risk stays low this week.","tool_calls":[{"function":{"name":"get_weather_forecast","arguments":{"location":"Turku","days":7}}}]},"done_reason":"stop","prompt_eval_count":9120})");
    return f;
  }();
  return *fake;
}

// 25 turns: a question, then rounds of an assistant turn with two tool calls
// and a results turn with two tool results of about 1.5 KB each.
std::vector<Message> History() {
  std::vector<Message> history;
  Message question;
  question.Role = "user";
  question.Text = "Is my cellar in Turku at risk of mould over the next week?";
  history.push_back(question);
  // Forty rows of 46 bytes, 39 commas and 22 bytes of wrapping make 1901 bytes. The first row
  // takes no comma, which keeps the array valid JSON.
  std::string data = R"({"data":{"hourly":[)";
  for (int h = 0; h < 40; ++h)
    data += (h ? "," : "") + std::string(R"({"t":"2025-06-01T10:00","rh":87.5,"temp":14.2})");
  data += "]}}";
  // The question is turn 1 and each round adds two, so twelve rounds reach 25 and the history ends
  // with tool results, the point at which a model is called again.
  for (int round = 0; history.size() < 25; ++round) {
    Message asked;
    asked.Role = "assistant";
    asked.Text = "Checking the forecast and the risk index.";
    std::string id = std::to_string(round);
    // The round number keeps call ids unique across the history, and the results turn below
    // repeats them so that each result matches its call.
    asked.ToolCalls = {
        {"call_a" + id, "get_mould_risk_index", Json{{"location", "Turku"}}},
        {"call_b" + id, "get_weather_forecast", Json{{"location", "Turku"}, {"days", 7}}}};
    history.push_back(asked);
    if (history.size() == 25) break;
    Message results;
    results.Role = "user";
    results.ToolResults = {{"call_a" + id, "get_mould_risk_index", data, false},
                           {"call_b" + id, "get_weather_forecast", data, false}};
    history.push_back(results);
  }
  return history;
}

std::vector<Tool> Tools() {
  std::vector<Tool> tools;
  for (const char* name :
       {"get_mould_risk_index", "get_weather_forecast", "get_weather_history", "get_flood_risk",
        "get_air_quality", "analyze_mould_image", "data_platform_status"}) {
    Json schema = {{"$schema", "http://json-schema.org/draft-07/schema#"},
                   {"type", "object"},
                   {"additionalProperties", false},
                   {"properties",
                    {{"location", {{"type", "string"}, {"description", "Place name or lat,lon"}}},
                     {"days", {{"type", "integer"}, {"minimum", 1}, {"maximum", 16}}}}},
                   {"required", {"location"}}};
    tools.push_back({name, "Returns the service's data for a place.", schema, true});
  }
  return tools;
}

std::shared_ptr<Provider> Build(const std::string& provider) {
  // The suffix and the path the adapter adds must together equal a path registered in Fake(); any
  // other path is answered with a bare {}.
  std::string base = Fake().Base() + (provider == "google"   ? "/v1beta"
                                      : provider == "ollama" ? ""
                                                             : "/v1");
  return *New({provider, "", "bench-key-0000", base, 8192, nullptr});
}

// Takes a copy because it sorts. The index is rounded down: for 1000 samples the median is element
// 499 and p99 is element 989 (0.99 * 999 = 989.01). It needs at least one sample, since size() - 1
// wraps round on an empty vector.
double Percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<size_t>(p * static_cast<double>(samples.size() - 1))];
}

void Report(benchmark::State& state, const std::vector<double>& micros) {
  state.counters["p50_us"] = Percentile(micros, 0.5);
  state.counters["p99_us"] = Percentile(micros, 0.99);
}

void BM_Encode(benchmark::State& state) {
  auto history = History();
  auto tools = Tools();
  size_t bytes = 0;
  for (auto _ : state) {
    // The inputs are built before the loop, so only building the request and writing it as JSON
    // are timed. They never change, so the size of the last pass stands for all passes.
    auto text = WriteJson(openAIRequest("gpt-5-mini", "You help with mould risk.", history, tools),
                          JsonStyle::Compact);
    bytes = text->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMicrosecond);

void BM_Decode(benchmark::State& state) {
  // The same body the fake serves for /v1/chat/completions, here parsed, checked and converted
  // without a socket.
  const std::string answer =
      R"({"choices":[{"message":{"content":"The risk stays low this week.","tool_calls":[{"id":"c1","type":"function","function":{"name":"get_weather_forecast","arguments":"{\"location\":\"Turku\",\"days\":7}"}}]},"finish_reason":"tool_calls"}],"usage":{"prompt_tokens":9120}})";
  for (auto _ : state) {
    auto json = ParseJson(answer);
    auto ok = checkShape(*json, openAIAnswer());
    auto reply = openAIReply(*json);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);

// Encode, send, receive and decode through an adapter's Chat.
void BM_Chat(benchmark::State& state, const std::string& provider) {
  auto history = History();
  auto tools = Tools();
  auto adapter = Build(provider);
  (void)adapter->Chat(Context::Background(), "s", history, tools);  // connect outside the count
  // Ports are recorded per request, not per accept, so the warm connection is counted again on its
  // next request; full reuse therefore reports 1, not 0.
  Fake().ResetConnections();
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = Clock::now();
    auto reply = adapter->Chat(Context::Background(), "You help with mould risk.", history, tools);
    auto end = Clock::now();
    if (!reply) state.SkipWithError(reply.error().Text().c_str());
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    // The library expects seconds here, while the samples above are in microseconds. With
    // UseManualTime this value is the iteration's time, so bookkeeping after the second clock
    // reading stays out.
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  Report(state, micros);
  state.counters["connections"] = static_cast<double>(Fake().Connections());
}
// The fixed iteration count replaces the library's own choice, so every adapter's percentiles rest
// on the same number of samples.
BENCHMARK_CAPTURE(BM_Chat, openai, std::string("openai"))
    ->Iterations(kRequests)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Chat, anthropic, std::string("anthropic"))
    ->Iterations(kRequests)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Chat, google, std::string("google"))
    ->Iterations(kRequests)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Chat, ollama, std::string("ollama"))
    ->Iterations(kRequests)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The same request bytes posted through the same HTTP layer, nothing encoded
// or decoded: the loopback round trip the adapters' overhead is measured against.
void BM_BarePost(benchmark::State& state) {
  // Same model name, prompt, history and tools as BM_Encode, so the size posted here is that
  // benchmark's body_bytes.
  auto body =
      *WriteJson(openAIRequest("gpt-5-mini", "You help with mould risk.", History(), Tools()),
                 JsonStyle::Compact);
  auto client = NewHTTPClient();
  auto once = [&] {
    net::Request request;
    request.method = "POST";
    request.url = Fake().Base() + "/v1/chat/completions";
    request.headers.Set("Content-Type", "application/json");
    // Copied on each call because the request is moved into Do; the copy is part of the timed
    // span.
    request.body = body;
    auto response = client->Do(std::move(request));
    if (!response) return false;
    // Reads the answer to its end, up to 8 MiB, so a sample covers the full exchange and not just
    // the headers.
    return response->ReadAll(8 << 20).has_value();
  };
  // Connects outside the count, as BM_Chat does.
  once();
  Fake().ResetConnections();
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!once()) state.SkipWithError("post failed");
    auto end = Clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  Report(state, micros);
  state.counters["connections"] = static_cast<double>(Fake().Connections());
}
BENCHMARK(BM_BarePost)->Iterations(kRequests)->UseManualTime()->Unit(benchmark::kMicrosecond);

// From Cancel() to Chat returning, with the request held by the server.
void BM_CancelInFlight(benchmark::State& state) {
  Config config{"openai-compatible", "m", "", Fake().Base() + "/hold", 0, nullptr};
  auto adapter = *New(config);
  std::vector<double> micros;
  for (auto _ : state) {
    Context ctx = Context::Background().WithCancel();
    // std::launch::async is required: a deferred task would start only at get(), and AwaitHeld
    // would wait forever for its request.
    auto pending = std::async(std::launch::async, [&] {
      auto reply = adapter->Chat(ctx, "", {}, {});
      // The end time is taken on the worker as soon as Chat returns, so waking the main thread
      // from get() is not measured.
      return std::make_pair(reply.has_value(), Clock::now());
    });
    // Cancelling before the request has reached the server would time a different, earlier stage
    // of the call.
    Fake().AwaitHeld();
    auto start = Clock::now();
    ctx.Cancel();
    auto [ok, end] = pending.get();
    // Comes after get() because an earlier release would let the server answer and race the
    // cancellation. It frees the handler for the next round.
    Fake().Release();
    if (ok) state.SkipWithError("cancelled chat succeeded");
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  Report(state, micros);
}
// With 50 samples p99 is element 48 of 0 to 49, the second slowest.
BENCHMARK(BM_CancelInFlight)->Iterations(50)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
