// `kelvra model` and `kelvra model set`: which provider and model agent mode uses.
#include "agent/providers/factory.h"
#include "base/quote.h"
#include "base/terminal_safe.h"
#include "cli/agentcmd/agentcmd.h"

namespace kelvra::cli {
namespace {

// Shows what a run without flags would use: pickProvider gets an empty name, so the saved
// provider, the environment and the found keys decide.
Result<void> ShowModel(App& app) {
  Settings saved = loadSettings();
  std::string provider = pickProvider("");
  // A saved model counts only together with its own provider, the rule chosenModel follows too.
  // With a settings file that holds a model but no provider, and KELVRA_PROVIDER set to "openai",
  // the saved provider "" differs from "openai" and the default model is shown.
  std::string model = !saved.Model.empty() && saved.Provider == provider
                          ? saved.Model
                          : agent::providers::DefaultModel(provider);
  app.Out->Write("Provider  " + TerminalSafe(provider) + "\nModel     " + TerminalSafe(model) +
                 "\n");
  app.Out->Write(
      app.style("Providers: ollama (local, free), anthropic, openai, google, openai-compatible",
                palette::dim) +
      "\n");
  return {};
}

Result<void> SetModel(App& app, const std::vector<std::string>& args) {
  const std::string& provider = args[0];
  if (!agent::providers::DefaultModels().contains(provider))
    return Fail("unknown provider " + Quote(provider));
  // An omitted model is saved as empty, which also drops a model saved earlier. Otherwise the old
  // provider's model would be paired with the new provider.
  const std::string model = args.size() > 1 ? args[1] : "";
  if (auto saved = saveSettings(provider, model); !saved) return saved;
  std::string chosen = provider;
  for (size_t i = 1; i < args.size(); ++i) chosen += "/" + args[i];
  app.Out->Write("Agent mode will use " + TerminalSafe(chosen) + ".\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> modelCmd(App& app) {
  auto cmd = std::make_unique<Command>("model", "Show or choose the AI model for agent mode");
  cmd->args = ArgRule::Any();
  cmd->run = [&app](Command&, const std::vector<std::string>&, const Context&) {
    return ShowModel(app);
  };
  auto set =
      std::make_unique<Command>("set PROVIDER [MODEL]", "Save the provider (and model) to use");
  // SetModel reads args[0] unchecked, so the lower bound must stay at least 1.
  set->args = ArgRule::Between(1, 2);
  set->run = [&app](Command&, const std::vector<std::string>& args, const Context&) {
    return SetModel(app, args);
  };
  cmd->Add(std::move(set));
  return cmd;
}

}  // namespace kelvra::cli
