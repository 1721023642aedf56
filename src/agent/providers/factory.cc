/*
 * Builds the adapter that a configuration names. New fills in the client, the model and the base
 * URL before constructing, because the adapters use these as they find them. Google, OpenAI and
 * Anthropic adapters then pass a key check; Ollama and openai-compatible ones are returned without
 * it.
 */
#include "agent/providers/factory.h"

#include "agent/providers/adapters.h"
#include "base/quote.h"

namespace kelvra::agent::providers {
namespace {

std::string orDefault(const std::string& value, const char* fallback) {
  return value.empty() ? fallback : value;
}

// Ollama's native API sits beside its OpenAI-compatible "/v1", so a base
// copied from an OpenAI-style set-up still works.
std::string ollamaBase(const std::string& base) {
  // Slashes go first, so "host:11434/v1/" becomes "host:11434/v1" and then, three characters
  // shorter, "host:11434".
  std::string trimmed = trimSlashes(base);
  if (trimmed.ends_with("/v1")) trimmed.resize(trimmed.size() - 3);
  return trimmed;
}

// A provider returned with its key check: an adapter without a key is dropped.
Result<std::shared_ptr<Provider>> checked(std::shared_ptr<Provider> provider,
                                          const Config& config) {
  if (auto ok = needKey(config); !ok) return Fail(ok.error());
  return provider;
}

}  // namespace

Adapter::Adapter(Config c) : c_(std::move(c)) {
  // Keeps c_.HTTP non-null for an adapter constructed without New as well; Prepare and Chat
  // dereference it unchecked.
  if (!c_.HTTP) c_.HTTP = NewHTTPClient();
}

const std::map<std::string, std::string>& DefaultModels() {
  static const std::map<std::string, std::string> models = {
      {"ollama", "qwen2.5:7b"},       {"anthropic", "claude-haiku-5-5"}, {"openai", "gpt-5-mini"},
      {"google", "gemini-2.5-flash"}, {"openai-compatible", ""},
  };
  return models;
}

std::string DefaultModel(const std::string& provider) {
  auto it = DefaultModels().find(provider);
  // Gives "" both for an unknown provider and for openai-compatible, which has no default.
  return it == DefaultModels().end() ? "" : it->second;
}

Result<void> needKey(const Config& config) {
  if (!config.APIKey.empty()) return {};
  return Fail("no API key for " + config.Provider + ": set it with `kelvra ai-key set " +
              config.Provider + "` or an environment variable");
}

Result<std::shared_ptr<Provider>> New(Config config) {
  if (!config.HTTP) config.HTTP = NewHTTPClient();
  if (config.Model.empty()) config.Model = DefaultModel(config.Provider);
  // A reference into config, so it must not be read once config has been moved from.
  const std::string& name = config.Provider;
  if (name == "google") {
    config.BaseURL = orDefault(config.BaseURL, kGoogleBaseURL);
    // The adapter gets a copy, since checked still reads the key and provider name from config.
    return checked(std::make_shared<Google>(config), config);
  }
  if (name == "ollama") {
    config.BaseURL = ollamaBase(orDefault(config.BaseURL, kOllamaBaseURL));
    return std::make_shared<Ollama>(std::move(config));
  }
  if (name == "openai") {
    config.BaseURL = orDefault(config.BaseURL, kOpenAIBaseURL);
    return checked(std::make_shared<OpenAI>(config, "openai"), config);
  }
  if (name == "anthropic") {
    config.BaseURL = orDefault(config.BaseURL, kAnthropicBaseURL);
    return checked(std::make_shared<Anthropic>(config), config);
  }
  if (name == "openai-compatible") {
    // The model can still be empty here, as DefaultModel has none to offer for this provider.
    if (config.BaseURL.empty() || config.Model.empty())
      return Fail("openai-compatible needs KELVRA_AI_BASE_URL and --model");
    return std::make_shared<OpenAI>(std::move(config), "openai-compatible");
  }
  return Fail("unknown provider " + Quote(name) +
              ": use ollama, anthropic, openai, google or openai-compatible");
}

}  // namespace kelvra::agent::providers
