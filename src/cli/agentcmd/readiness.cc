// Whether a local Ollama server is up and has the model, for the full-screen
// chat's status-bar warning; probed while the chat opens its session.
#include <cstdlib>

#include "agent/providers/factory.h"
#include "cli/agentcmd/agentcmd.h"
#include "net/http.h"
#include "platform/environment.h"

namespace kelvra::cli {
namespace {

constexpr auto kProbeLimit = std::chrono::seconds(2);
constexpr size_t kBodyLimit = 1 << 20;

std::string ProbeBase() {
  std::string base = platform::GetEnv("KELVRA_AI_BASE_URL").value_or("");
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.size() >= 3 && base.ends_with("/v1")) base.resize(base.size() - 3);
  return base.empty() ? agent::providers::kOllamaBaseURL : base;
}

// At most kBodyLimit bytes of the body; read errors end it early.
std::string ReadBody(net::Body& body) {
  std::string text;
  while (text.size() < kBodyLimit) {
    auto chunk = body.Read(kBodyLimit - text.size());
    if (!chunk || chunk->empty()) break;
    text += *chunk;
  }
  return text;
}

}  // namespace

std::string ollamaReadiness(const Context& ctx, const std::string& model) {
  net::Client client(net::NewTransport(),
                     std::chrono::duration_cast<std::chrono::milliseconds>(kProbeLimit));
  net::Request request;
  request.url = ProbeBase() + "/api/tags";
  request.ctx = ctx;
  auto response = client.Do(std::move(request));
  // Any failure to get a response, running out of time included, is reported as a server that is
  // not running.
  if (!response) {
    return "Ollama is not running: start it, or use your own key with `kelvra ai-key set "
           "anthropic`";
  }
  std::string body = response->body ? ReadBody(*response->body) : "";
  response->body.reset();
  // The quotes make this a match on the whole name in the raw JSON: "abc" is found as "abc" or
  // "abc:latest", but not in "abc:7b".
  const bool installed =
      body.contains('"' + model + '"') || body.contains('"' + model + ":latest\"");
  if (installed) return "";
  return "model " + model + " is not installed: run `ollama pull " + model + "`";
}

// The background task captures `this` and writes warning_, so the probe must stay at one address
// while it runs. For other providers no task is started and probe_ stays empty.
ReadinessProbe::ReadinessProbe(const Context& ctx, PlannedModel planned)
    : planned_(std::move(planned)) {
  if (planned_.provider != "ollama") return;
  probe_.emplace(
      ctx, [this](const Context& within) { warning_ = ollamaReadiness(within, planned_.model); });
}

void ReadinessProbe::Wait() {
  if (probe_) probe_->Wait();
}

// The background result answers only for the model it was started with; another model is probed
// afresh, and the caller waits for that.
std::string ReadinessProbe::Warning(const Context& ctx, const std::string& provider,
                                    const std::string& model) {
  if (provider != "ollama") return "";
  if (!probe_ || model != planned_.model) return ollamaReadiness(ctx, model);
  // The task writes warning_, so it must have ended before the text is read.
  Wait();
  return warning_;
}

}  // namespace kelvra::cli
