// What kelvra's manual says beyond the help texts. Names come from the code
// that reads them wherever it exports them, so a renamed variable shows here.
#include "cli/agentcmd/agentcmd.h"
#include "cli/app.h"
#include "cli/man_page.h"

namespace kelvra::cli {
namespace {

// Left unexpanded, so the page names the variable and not a folder of the machine that writes it.
constexpr char kConfigDir[] = "$XDG_CONFIG_HOME/kelvra";

// Gives one entry per provider, not per variable: a provider with variables A and B gets the term
// "A, B".
std::vector<ManEntry> AiKeyVariables() {
  std::vector<ManEntry> out;
  for (const auto& [provider, variables] : aiKeyEnv()) {
    std::string names;
    for (const auto& v : variables) names += (names.empty() ? "" : ", ") + v;
    std::string text = "The AI key for the " + provider +
                       " provider; it outranks a key stored with `kelvra ai-key set " + provider +
                       "`.";
    // This sentence refers to the order of the names in the term, which is the order in which
    // aiKeyEnv lists them.
    if (variables.size() > 1) text += " The first one set is used.";
    out.push_back({names, text});
  }
  return out;
}

// The page prints these entries in the order they have here, since nothing sorts them later.
std::vector<ManEntry> EnvironmentVariables() {
  std::vector<ManEntry> out = {
      {"KELVRA_ENDPOINT", "The data service's MCP endpoint, when set and not empty, instead of " +
                              DefaultEndpoint() + ". The --endpoint flag outranks it."},
      {"KELVRA_KEY",
       "The developer key, when set and not empty, instead of the one stored by `kelvra login`."},
      {"NO_COLOR",
       "Any non-empty value turns colour off. Colour is also off when standard output is not a "
       "terminal."},
      {"KELVRA_PROVIDER",
       "The agent's model provider when neither --provider nor a choice saved with `kelvra model "
       "set` names one."},
  };
  // The loop keeps the returned vector alive until it ends, so its entries can be moved out of it.
  for (auto& entry : AiKeyVariables()) out.push_back(std::move(entry));
  out.push_back({"KELVRA_AI_BASE_URL",
                 "The model server's base address instead of the provider's default, for "
                 "example another Ollama server. The openai-compatible provider needs it."});
  out.push_back({"KELVRA_OLLAMA_NUM_CTX",
                 "The context window, in tokens, for Ollama models. Unset, zero, negative or not "
                 "a whole number: the window the server reports for the model."});
  out.push_back({"KELVRA_BROWSER",
                 "A program that opens the keys page during `kelvra login` instead of the "
                 "desktop's default; it gets the address as its one argument."});
  out.push_back({"XDG_CONFIG_HOME, HOME",
                 "Where the configuration folder is: $XDG_CONFIG_HOME/kelvra when "
                 "XDG_CONFIG_HOME is an absolute path, else $HOME/.config/kelvra."});
  return out;
}

std::vector<ManEntry> Files() {
  // A std::string, because + cannot join a character array with a literal.
  const std::string dir = kConfigDir;
  return {
      {dir + "/config.json", "The provider and model saved with `kelvra model set`."},
      {dir + "/credentials",
       "The developer key, readable by its owner only. Used only when the desktop keyring (the "
       "Secret Service) cannot hold the key; there it is stored under the service name "
       "kelvra-net, and AI keys under " +
           std::string(kAiKeyService) + "."},
      {dir + "/skills/*.md",
       "Skill files: each one shorter than 20000 bytes is added to the agent's instructions."},
  };
}

}  // namespace

// Pure data for ManPage: of these four lists only the examples are checked against the command
// tree, so the wording about variables, files and exit statuses has to be kept right by hand.
ManExtras KelvraManExtras() {
  ManExtras extras;
  extras.environment = EnvironmentVariables();
  extras.files = Files();
  extras.exitStatus = {
      {"0", "Success, including help and version output."},
      {"1", "Failure: one line starting with \"kelvra:\" on standard error says why."},
  };
  // Each term must equal the full path of a listed command that has no example of its own, or
  // ManPage fails. The text is a complete command line; negative latitudes may stand as typed
  // because CheckExample passes the words through GuardNegativeNumbers first. The page shows the
  // examples in command order, whatever the order here.
  extras.examples = {
      {"kelvra status", "kelvra status"},
      {"kelvra weather", "kelvra weather -33.87,151.21 --days 3"},
      {"kelvra history", "kelvra history -33.87 151.21 --from 2025-01-01 --to 2025-01-31"},
      {"kelvra flood", "kelvra flood -33.75,150.69 --days 14"},
      {"kelvra air", "kelvra air -33.87,151.21 --json"},
      {"kelvra scan", "kelvra scan bathroom-ceiling.jpg"},
      {"kelvra login", "kelvra login"},
      {"kelvra tools", "kelvra tools"},
      {"kelvra mcp", "kelvra mcp claude-code"},
      {"kelvra model set", "kelvra model set anthropic"},
      {"kelvra ai-key set", "kelvra ai-key set openai"},
  };
  return extras;
}

}  // namespace kelvra::cli
