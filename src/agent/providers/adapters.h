// The four model adapters. Each converts the conversation to its API's request
// JSON and the API's answer back to a Message with a pair of pure functions;
// Chat adds only the exchange.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "agent/conversation.h"
#include "agent/providers/config.h"

namespace kelvra::agent::providers {

// What every adapter holds: its completed configuration.
class Adapter : public Provider {
 public:
  // `c` comes from New with Model and BaseURL filled; a null HTTP client is
  // replaced by NewHTTPClient().
  explicit Adapter(Config c);
  const Config& config() const { return c_; }
  std::string Model() const override { return c_.Model; }
  void Prepare(const Context& ctx) override { c_.HTTP->Preconnect(c_.BaseURL, ctx); }

 protected:
  Config c_;
};

// Tool objects of the form {"type":"function","function":{name, description,
// parameters}}, shared by the OpenAI and Ollama APIs; null for no tools.
Json functionTools(const std::vector<Tool>& tools);

// --- OpenAI chat completions (also any OpenAI-compatible server) ---

Json openAIRequest(const std::string& model, const std::string& system,
                   const std::vector<Message>& history, const std::vector<Tool>& tools);
const Shape& openAIAnswer();
// Fails with "model returned no answer" when the answer holds no choice.
Result<Message> openAIReply(const Json& answer);

class OpenAI final : public Adapter {
 public:
  OpenAI(Config c, std::string name) : Adapter(std::move(c)), name_(std::move(name)) {}
  Result<Message> Chat(const Context& ctx, const std::string& system,
                       const std::vector<Message>& history,
                       const std::vector<Tool>& tools) override;
  std::string Name() const override { return name_; }

 private:
  std::string name_;  // "openai" or "openai-compatible"
};

// --- Anthropic messages ---

Json anthropicRequest(const std::string& model, const std::string& system,
                      const std::vector<Message>& history, const std::vector<Tool>& tools);
const Shape& anthropicAnswer();
Message anthropicReply(const Json& answer);

class Anthropic final : public Adapter {
 public:
  using Adapter::Adapter;
  Result<Message> Chat(const Context& ctx, const std::string& system,
                       const std::vector<Message>& history,
                       const std::vector<Tool>& tools) override;
  std::string Name() const override { return "anthropic"; }
};

// --- Google generateContent ---

Json googleRequest(const std::string& system, const std::vector<Message>& history,
                   const std::vector<Tool>& tools);
const Shape& googleAnswer();
// Fails with "model returned no answer" when the answer holds no candidate.
Result<Message> googleReply(const Json& answer);

class Google final : public Adapter {
 public:
  using Adapter::Adapter;
  Result<Message> Chat(const Context& ctx, const std::string& system,
                       const std::vector<Message>& history,
                       const std::vector<Tool>& tools) override;
  std::string Name() const override { return "google"; }
};

// --- Ollama native chat, with context-window discovery ---

// `numCtx` above 0 adds options.num_ctx.
Json ollamaRequest(const std::string& model, const std::string& system,
                   const std::vector<Message>& history, const std::vector<Tool>& tools,
                   std::int64_t numCtx);
const Shape& ollamaAnswer();
Message ollamaReply(const Json& answer);
// The context length an /api/show answer reports: the number under the last
// (in ascending key order) member of model_info whose key ends with
// ".context_length", fraction dropped; 0 when there is none.
std::int64_t trainedContext(const Json& showAnswer);

class Ollama final : public Adapter, public ContextReporter {
 public:
  using Adapter::Adapter;
  Result<Message> Chat(const Context& ctx, const std::string& system,
                       const std::vector<Message>& history,
                       const std::vector<Tool>& tools) override;
  std::string Name() const override { return "ollama"; }
  // The discovery, when the first Chat would make it: its connection is then
  // the one the Chat finds.
  void Prepare(const Context& ctx) override;
  // 0 until the first Chat has settled it, and when discovery found nothing.
  std::int64_t ContextWindow() override { return numCtx_.load(); }
  // The length the server reported for the model; 0 when none was found.
  std::int64_t Trained() const { return trained_.load(); }

 private:
  // Settles numCtx_ at the first chat that gets an answer to the discovery
  // (even a refusal), however many chats overlap; one cut off before any
  // answer leaves it to the next chat. `ahead`: made by Prepare, for the
  // first chat.
  void resolveCtx(const Context& ctx, bool ahead);

  std::mutex discovery_;
  bool settled_ = false;     // guarded by discovery_
  bool triedAhead_ = false;  // guarded by discovery_
  std::atomic<std::int64_t> numCtx_{0};
  std::atomic<std::int64_t> trained_{0};
};

}  // namespace kelvra::agent::providers
