// Chat entries that begin with "/": handled here, never sent to the model.
#include <set>
#include <sstream>

#include "base/terminal_safe.h"
#include "cli/agentcmd/agentcmd.h"

namespace kelvra::cli {
namespace {

// Splits at white space, so leading and repeated blanks vanish and quotes do not group words. A
// blank entry gives an empty list, which callers must check before using front().
std::vector<std::string> Words(const std::string& entry) {
  std::istringstream in(entry);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The match is exact, case included. Each name without its slash is what runDirectSlash passes on
// as the command.
bool IsDirect(const std::string& word) {
  static const std::set<std::string> direct = {"/risk", "/weather", "/flood",  "/air",
                                               "/scan", "/tools",   "/status", "/history"};
  return direct.contains(word);
}

// The "no data" line depends on the sources alone, so notices may still follow it.
void PrintSources(App& app, const agent::Agent& a) {
  std::string text;
  if (a.Sources.empty()) text += "  No data used yet.\n";
  for (const std::string& s : a.Sources) text += "  " + TerminalSafe(s) + "\n";
  for (const std::string& n : a.Notices) text += "  " + TerminalSafe(n) + "\n";
  app.Out->Write(text);
}

}  // namespace

bool isDirectSlash(const std::string& entry) {
  const std::vector<std::string> words = Words(entry);
  return !words.empty() && IsDirect(words.front());
}

// Runs a direct command as a fresh `kelvra` run would: the tree's flags start
// from their defaults, and the chat's own settings come back afterwards.
Result<void> runDirectSlash(App& app, const Context& ctx, const std::string& version,
                            const std::string& entry) {
  // The entry must hold at least one word, which isDirectSlash or IsDirect has established by now.
  // "/risk -33.87,151.21" becomes the arguments "risk" and "-33.87,151.21".
  std::vector<std::string> words = Words(entry);
  words.front().erase(0, 1);
  // Run works on this same App, so these values are copied out first and put back whether the
  // command succeeded or failed. A setting that a command's flags can change and the chat relies
  // on belongs in this list too.
  const bool json = app.JSON;
  const std::string endpoint = app.Endpoint;
  const AgentFlags flags = app.agentFlags;
  app.JSON = false;
  auto ran = app.Run(ctx, version, words);
  app.JSON = json;
  app.Endpoint = endpoint;
  app.agentFlags = flags;
  return ran;
}

const char kSlashHelp[] =
    "  Ask anything about mould risk, damp, weather, flood or air quality, or use:\n"
    "  /risk LAT,LON   /weather LAT,LON   /flood LAT,LON   /air LAT,LON   /scan PHOTO   (direct, "
    "no model)\n"
    "  /tools  list Kelvra tools     /sources  credits so far     /model  current model\n"
    "  /clear  start a new conversation     /exit  quit (or Ctrl-D)\n";

// Returns true when the chat should end; every other entry gives false, a failed command included.
bool slash(App& app, const Context& ctx, agent::Agent& a, const std::string& version,
           const std::string& entry) {
  // A blank entry leaves `first` empty and ends at the "Unknown command" line.
  std::vector<std::string> words = Words(entry);
  const std::string first = words.empty() ? "" : words.front();
  if (first == "/quit" || first == "/exit") return true;
  if (first == "/help") {
    app.Out->Write(kSlashHelp);
  } else if (first == "/model") {
    // Names the provider this conversation holds, not the saved settings, so the two can differ
    // after `kelvra model set`.
    app.Out->Write("  " + TerminalSafe(a.Provider->Name()) + "/" +
                   TerminalSafe(a.Provider->Model()) +
                   " (change with `kelvra model set PROVIDER [MODEL]`)\n");
  } else if (first == "/clear") {
    a.Reset();
    app.Out->Write("  New conversation.\n");
  } else if (first == "/sources") {
    PrintSources(app, a);
  } else if (IsDirect(first)) {
    // The error is shown here and not passed up, so a failed report does not end the chat.
    if (auto ran = runDirectSlash(app, ctx, version, entry); !ran)
      app.Out->Write(app.style("  " + shownError(ran.error()), palette::warn) + "\n");
  } else {
    app.Out->Write("  Unknown command. /help lists them.\n");
  }
  return false;
}

}  // namespace kelvra::cli
