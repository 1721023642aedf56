// AI-provider keys: the vendor's environment variables first, then the OS
// credential store. Nothing is cached, so a key stored by one command is seen
// by the next call.
#include <cstdlib>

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

std::string aiKey(const std::string& provider) {
  for (const auto& [name, variables] : aiKeyEnv()) {
    if (name != provider) continue;
    for (const std::string& variable : variables) {
      auto value = platform::GetEnv(variable.c_str());
      if (value && !value->empty()) return *value;
    }
  }
  auto stored = platform::NewSystemSecretStore()->Get(kAiKeyService, provider);
  return stored ? *stored : "";
}

}  // namespace kelvra::cli
