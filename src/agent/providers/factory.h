// Turns a Config into a ready model adapter, with the per-provider defaults.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "agent/conversation.h"
#include "agent/providers/config.h"

namespace kelvra::agent::providers {

// Default base addresses, used when Config::BaseURL is empty.
inline constexpr char kOllamaBaseURL[] = "http://127.0.0.1:11434";
inline constexpr char kAnthropicBaseURL[] = "https://api.anthropic.com/v1";
inline constexpr char kOpenAIBaseURL[] = "https://api.openai.com/v1";
inline constexpr char kGoogleBaseURL[] = "https://generativelanguage.googleapis.com/v1beta";

// Provider name to default model; its keys are the five known provider names
// ("openai-compatible" maps to "": the user must name the model).
const std::map<std::string, std::string>& DefaultModels();
// The default model of `provider`; "" for a name not in the table.
std::string DefaultModel(const std::string& provider);

// "no API key for <provider>: set it with `kelvra ai-key set <provider>` or an
// environment variable" when the key is empty.
Result<void> needKey(const Config& config);

// The adapter for config.Provider (compared exactly), with the default model,
// base address and HTTP client filled in (one client per adapter). Ollama's
// base loses trailing "/" and then one trailing "/v1". Fails for a missing key
// (google, openai, anthropic), an openai-compatible set-up without base
// address or model, and an unknown name. Makes no network access.
Result<std::shared_ptr<Provider>> New(Config config);

}  // namespace kelvra::agent::providers
