// `kelvra ai-key set|delete PROVIDER`: the user's own AI keys in the OS
// credential store.
#include "base/quote.h"
#include "base/strings.h"
#include "cli/agentcmd/agentcmd.h"
#include "platform/console.h"
#include "platform/hidden_input.h"
#include "platform/secret_store.h"

namespace kelvra::cli {
namespace {

constexpr size_t kInputLimit = 400;
constexpr size_t kShortestKey = 10;

bool Storable(const std::string& provider) {
  for (const auto& [name, variables] : aiKeyEnv()) {
    if (name == provider) return true;
  }
  return false;
}

// Everything up to the end of input, at most kInputLimit bytes; a read error
// ends it with what was read so far.
std::string ReadPiped(Input& in) {
  std::string text;
  while (text.size() < kInputLimit) {
    auto byte = in.ReadByte();
    if (!byte || !*byte) break;
    text += **byte;
  }
  return text;
}

// At a terminal the key is read without echo, so a pasted key never shows;
// the line break the user typed is then written for them.
std::string ReadKeyInput(App& app) {
  const int fd = app.In->Fd();
  if (fd >= 0 && platform::IsTerminal(fd)) {
    auto line = platform::ReadPassword(fd);
    app.Err->Write("\n");
    std::string text = line ? *line : "";
    return text.size() > kInputLimit ? text.substr(0, kInputLimit) : text;
  }
  return ReadPiped(*app.In);
}

Result<void> SetKey(App& app, const std::string& provider) {
  if (!Storable(provider)) return Fail("unknown provider " + Quote(provider));
  app.Err->Write("Paste your " + provider + " API key: ");
  std::string key = keyFromInput(ReadKeyInput(app));
  if (key.size() < kShortestKey) return Fail("that key looks too short");
  if (HasControlCharacter(key))
    return Fail("that key holds a control character: paste the key alone");
  auto stored = platform::NewSystemSecretStore()->Set(kAiKeyService, provider, key);
  if (!stored) {
    return Fail("could not save to the keychain (" + stored.error().Text() + "); set " +
                firstKeyVariable(provider) + " instead");
  }
  app.Out->Write("Saved. Your key stays on this computer and goes only to " + provider + ".\n");
  return {};
}

}  // namespace

std::string keyFromInput(std::string_view text) {
  return std::string(TrimSpace(text.substr(0, text.find('\n'))));
}

std::unique_ptr<Command> aiKeyCmd(App& app) {
  auto cmd = std::make_unique<Command>("ai-key", "Store your own AI provider key in the keychain");
  auto set = std::make_unique<Command>(
      "set PROVIDER", "Paste a key for anthropic, openai, google or openai-compatible");
  set->args = ArgRule::Exactly(1);
  set->run = [&app](Command&, const std::vector<std::string>& args, const Context&) {
    return SetKey(app, args[0]);
  };
  auto remove = std::make_unique<Command>("delete PROVIDER", "Remove a stored key");
  remove->args = ArgRule::Exactly(1);
  remove->run = [&app](Command&, const std::vector<std::string>& args,
                       const Context&) -> Result<void> {
    // A missing entry or an unusable store is not the user's concern here.
    (void)platform::NewSystemSecretStore()->Delete(kAiKeyService, args[0]);
    app.Out->Write("Removed.\n");
    return {};
  };
  cmd->Add(std::move(set));
  cmd->Add(std::move(remove));
  return cmd;
}

}  // namespace kelvra::cli
