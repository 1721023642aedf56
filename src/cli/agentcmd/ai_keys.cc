// AI-provider keys: the vendor's environment variables first, then the OS
// credential store. Nothing is cached, so a key stored by one command is seen
// by the next call.
#include <cstdlib>
#include <optional>

#include "base/strings.h"
#include "cli/agentcmd/agentcmd.h"
#include "platform/environment.h"
#include "platform/secret_store.h"

namespace kelvra::cli {

const std::vector<std::pair<std::string, std::vector<std::string>>>& aiKeyEnv() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {"anthropic", {"ANTHROPIC_API_KEY"}},
      {"openai", {"OPENAI_API_KEY"}},
      {"google", {"GEMINI_API_KEY", "GOOGLE_API_KEY"}},
      {"openai-compatible", {"KELVRA_AI_KEY"}},
  };
  return table;
}

std::string firstKeyVariable(const std::string& provider) {
  for (const auto& [name, variables] : aiKeyEnv()) {
    if (name == provider && !variables.empty()) return variables.front();
  }
  return "";
}

namespace {

struct FoundKey {
  std::string text;
  std::string variable;  // where it came from; empty: the credential store
};

// The value of `variable` when it is set and not empty.
std::optional<std::string> keyIn(const std::string& variable) {
  auto value = platform::GetEnv(variable.c_str());
  if (!value || value->empty()) return std::nullopt;
  return value;
}

FoundKey findAiKey(const std::string& provider) {
  for (const auto& [name, variables] : aiKeyEnv()) {
    if (name != provider) continue;
    for (const std::string& variable : variables) {
      if (auto value = keyIn(variable)) return {*value, variable};
    }
  }
  auto stored = platform::NewSystemSecretStore()->Get(kAiKeyService, provider);
  return {stored ? *stored : "", ""};
}

}  // namespace

std::vector<std::string> heldAiKeys(const std::string& provider) {
  std::vector<std::string> keys;
  for (const auto& [name, variables] : aiKeyEnv()) {
    for (const std::string& variable : variables) {
      if (auto value = keyIn(variable)) keys.push_back(std::move(*value));
    }
    if (name == provider) {
      if (std::string key = aiKey(name); !key.empty()) keys.push_back(std::move(key));
    }
  }
  return keys;
}

std::string aiKey(const std::string& provider) {
  return findAiKey(provider).text;
}

Result<std::string> checkedAiKey(const std::string& provider) {
  FoundKey key = findAiKey(provider);
  if (!HasControlCharacter(key.text)) return key.text;
  const std::string fix = key.variable.empty()
                              ? "run `kelvra ai-key set " + provider + "` to store it again"
                              : "set " + key.variable + " to the key alone";
  return Fail("the " + provider + " key holds a control character (such as a line break): " + fix);
}

}  // namespace kelvra::cli
