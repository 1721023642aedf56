/*
 * Assembles the command tree and decides what a bare `kelvra` does. App::Root creates the root
 * command, ties its streams, global flags and default action to the App, then adds the
 * subcommands. Flags are bound to fields of the App, which rootDefault reads when it picks between
 * a single question, a chat and the help. The tree therefore leans on the App that built it, and
 * the App must outlive it.
 */
#include "base/strings.h"
#include "build_settings.h"
#include "cli/agentcmd/agentcmd.h"
#include "cli/app.h"
#include "cli/builtin_commands.h"
#include "cli/chat/chat.h"
#include "cli/commands/commands.h"
#include "cli/logo/logo.h"
#include "mcpclient/client_version.h"

namespace kelvra::cli {
namespace {

constexpr char kLongHelp[] =
    "Kelvra Net connects you and your AI agent to Vandrel's Kelvra Network: mould risk, weather,\n"
    "flood, air quality and mould-photo analysis. Direct commands need no AI model. Run `kelvra` "
    "in a\n"
    "terminal to chat with the agent (local Ollama by default, or your own Anthropic, OpenAI or "
    "Google key).";

// Each flag is given the address of an App field, so those fields must stay in place while the
// tree is in use.
void AddGlobalFlags(Command& root, App& app) {
  auto persistent = [](Flag f) {
    f.persistent = true;
    return f;
  };
  root.AddFlag(persistent(Flag::Bool("json", 0, &app.JSON, "print the raw JSON result")));
  root.AddFlag(persistent(Flag::String("endpoint", 0, &app.Endpoint, "MCP endpoint")));
  // Not marked persistent, unlike the other flags here: it belongs to the root command, whose
  // default action reads it.
  root.AddFlag(Flag::String("print", 'p', &app.agentFlags.print,
                            "ask the agent one question, print the answer and exit"));
  Flag provider = persistent(
      Flag::String("provider", 0, &app.agentFlags.provider,
                   "agent model provider: ollama, anthropic, openai, google, openai-compatible"));
  // The same names stand in the help text above, so a provider added or removed here must change
  // there too.
  provider.choices = {"ollama", "anthropic", "openai", "google", "openai-compatible"};
  root.AddFlag(std::move(provider));
  root.AddFlag(persistent(
      Flag::String("model", 0, &app.agentFlags.model, "agent model name (defaults per provider)")));
  root.AddFlag(
      persistent(Flag::Bool("yes", 0, &app.agentFlags.yes,
                            "allow tools that change things without asking (none exist yet)")));
}

// Outside a terminal: the logo, the version line and the help.
Result<void> printLogoAndHelp(App& app, Command& root, const std::string& version) {
  app.Out->Write(logo::Logo(app.Color, !logo::fitsMascot(*app.Out)));
  app.Out->Write(app.style("  Vandrel · Kelvra Network · v" + version + " · beta", palette::dim) +
                 "\n\n");
  // Root ties this stream to app.Out, so the help follows the logo in the same output.
  root.Out().Write(root.HelpText());
  return {};
}

// `kelvra` with no command: one question with --print, a chat at a
// terminal, else the logo and the help.
Result<void> rootDefault(App& app, Command& root, const Context& ctx, const std::string& version) {
  // Tested before Interactive, so --print answers and exits even at a terminal. An empty question
  // counts as none and falls through to the chat or the help.
  if (!app.agentFlags.print.empty()) return runPrint(app, ctx, RemoveNul(app.agentFlags.print));
  if (app.Interactive) return chat::repl(app, ctx, app.agentFlags, version);
  return printLogoAndHelp(app, root, version);
}

}  // namespace

std::unique_ptr<Command> App::Root(const std::string& version) {
  // This variable is shared by the process, so it is set here, before a command of this tree can
  // open a session.
  mcpclient::clientVersion = version;
  auto root = std::make_unique<Command>(
      "kelvra", "Kelvra Net: Vandrel's mould-risk data in your terminal and your AI agent");
  root->longHelp = kLongHelp;
  root->version = version;
  root->SetStreams(Out, Err);
  // `version` is captured by copy because the action runs after this call has returned, when the
  // caller's string may be gone.
  root->run = [this, version](Command& cmd, const std::vector<std::string>&, const Context& ctx) {
    return rootDefault(*this, cmd, ctx, version);
  };
  AddGlobalFlags(*root, *this);
  root->Add(loginCmd(*this));
  root->Add(logoutCmd(*this));
  root->Add(whoamiCmd(*this));
  root->Add(statusCmd(*this));
  root->Add(riskCmd(*this));
  root->Add(weatherCmd(*this));
  root->Add(historyCmd(*this));
  root->Add(floodCmd(*this));
  root->Add(airCmd(*this));
  root->Add(scanCmd(*this));
  root->Add(toolsCmd(*this));
  root->Add(mcpCmd(*this));
  root->Add(askCmd(*this));
  root->Add(modelCmd(*this));
  root->Add(aiKeyCmd(*this));
  // These two work on the tree itself and so take the root, not the App. The documentation
  // generator runs `completion` to write its shell scripts.
  AddHelpCommand(*root);
  AddCompletionCommands(*root);
  return root;
}

}  // namespace kelvra::cli
