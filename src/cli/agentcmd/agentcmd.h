// The agent front end outside the full-screen chat: saved settings and AI
// keys, agent assembly, one-shot questions, slash commands and the `ask`,
// `model` and `ai-key` commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/agent.h"
#include "base/background.h"
#include "base/context.h"
#include "base/error.h"
#include "cli/app.h"

namespace kelvra::cli {

// --- Settings and AI keys (settings.cc, ai_keys.cc) ---

// The saved choice of provider and model; empty texts are left out of the file.
struct Settings {
  std::string Provider;
  std::string Model;
};

// <config dir>/kelvra/config.json; relative ("kelvra/config.json") when the
// configuration directory is unknown.
std::string settingsFile();
// The saved provider and model; never fails: any problem reading or decoding
// gives empty texts for what could not be read.
Settings loadSettings();
// Rewrites the settings file whole (directory 0700, file 0600). Only the
// write itself can fail.
Result<void> saveSettings(const std::string& provider, const std::string& model);

// The credential-store service name under which AI keys live.
inline constexpr char kAiKeyService[] = "kelvra-net-ai";

// Provider name to the environment variables that may hold its key, in the
// order they are consulted; also the providers a key can be stored for.
const std::vector<std::pair<std::string, std::vector<std::string>>>& aiKeyEnv();
// The first variable aiKeyEnv lists for `provider`, or "".
std::string firstKeyVariable(const std::string& provider);
// The key for `provider`: the first non-empty listed variable, unchanged,
// else the credential store's entry; "" when neither has one.
std::string aiKey(const std::string& provider);
// Every AI key the environment holds, and the stored key of `provider`.
std::vector<std::string> heldAiKeys(const std::string& provider);
// aiKey, refused when it holds a control character (it goes into a request
// header as it is); the error names where the key came from.
Result<std::string> checkedAiKey(const std::string& provider);

// --- Agent assembly (assembly.cc) ---

// The provider to use: `explicitName`, else the saved one, else
// KELVRA_PROVIDER, else the first of anthropic, openai, google with a key,
// else ollama. Never fails and does not validate the name.
std::string pickProvider(const std::string& explicitName);

// KELVRA_OLLAMA_NUM_CTX as a base-10 integer with optional sign; 0 when unset
// or not a whole number.
std::int64_t numCtxFromEnv(const char* value);

// The factory used when App::NewProvider is empty: the chosen provider with
// the given model (or the saved one, when it was saved for that provider), its
// key, KELVRA_AI_BASE_URL and KELVRA_OLLAMA_NUM_CTX.
Result<std::shared_ptr<agent::Provider>> DefaultNewProvider(const std::string& provider,
                                                            const std::string& model);

// An assembled agent and the action that ends its provider's preparation and
// closes its service session. The action may be run more than once; only the
// first run acts.
struct AssembledAgent {
  std::shared_ptr<agent::Agent> agent;
  std::function<void()> cleanup;
};

// A service session the caller opened for the agent, or the error opening it
// gave; none: the agent opens its own.
using OpenedSession = std::optional<Result<std::shared_ptr<mcpclient::Session>>>;

// Builds the provider, takes `opened` or opens one service session for the
// agent's life and composes the system prompt from the service's
// instructions and the skills. The provider prepares for its first question
// meanwhile, until the cleanup. On error nothing stays open or running.
Result<AssembledAgent> newAgent(App& app, const Context& ctx, const AgentFlags& flags,
                                OpenedSession opened = std::nullopt);

// The user's skill files (<config dir>/kelvra/skills/*.md) in ascending path
// order; unreadable files and files of 20000 bytes or more are skipped.
std::vector<std::string> loadSkills();

// The line-mode callbacks: tool and notice lines on app.Err (dim), and the
// permission question: yes with `yes`, no when not interactive, else
// "Allow NAME ARGS [y/N] " on app.Out and one line read from app.In; a
// question cancelled meanwhile (Ctrl-C) ends the line and answers no.
std::function<void(const std::string&, const Json&)> lineOnTool(App& app);
// The permission question after its first word "Allow": NAME ARGS [y/N],
// the arguments as compact JSON, both made terminal-safe.
std::string confirmDetail(const std::string& name, const Json& args);
// Whether an answer to the permission question allows the tool: its first
// character after leading blanks is y or Y.
bool confirmAllows(std::string_view answer);
std::function<void(const std::string&)> lineOnNotice(App& app);
std::function<bool(const Context&, const std::string&, const Json&)> lineConfirm(App& app,
                                                                                 bool yes);

// Empty when the local Ollama server answers and has `model`, else one
// sentence for the user. Reads KELVRA_AI_BASE_URL.
std::string ollamaReadiness(const Context& ctx, const std::string& model);

// The provider and model an agent built with `flags` by DefaultNewProvider
// will use.
struct PlannedModel {
  std::string provider;
  std::string model;
};
PlannedModel plannedModel(const AgentFlags& flags);

// ollamaReadiness for the planned model, run beside the caller's other work
// when that model is Ollama's; ending the object stops it at once.
class ReadinessProbe {
 public:
  ReadinessProbe(const Context& ctx, PlannedModel planned);
  // The warning for `provider`/`model`: the probe's when it was for them,
  // else probed now.
  std::string Warning(const Context& ctx, const std::string& provider, const std::string& model);
  // Waits for the probe to end.
  void Wait();

 private:
  PlannedModel planned_;
  std::string warning_;  // written by probe_ until it ends
  std::optional<Background> probe_;
};

// --- One-shot questions (oneshot.cc) ---

// The caveat every answer that rests on service data ends with.
inline constexpr char kAnswerCaveat[] =
    "Decision support only. Not a medical, laboratory or building-inspection result; outdoor "
    "conditions do not measure indoor mould. Consult a qualified professional before acting.";

// Answers `question` and prints the answer (or the JSON object with --json).
// Ctrl-C meanwhile cancels only the question. A cut-short answer is printed
// and its error still returned.
Result<void> oneShot(App& app, const Context& ctx, const AgentFlags& flags,
                     const std::string& question);
// The plain-text answer: an empty line and the answer, then, when the agent
// gathered sources, an empty line, the sources, the notices and the caveat.
void printAnswer(App& app, const agent::Agent& a, const std::string& answer);
// The working line on app.Err, only when interactive.
void waiting(App& app, const agent::Agent& a);
// The --json answer object; `unfinished` is the reason of a cut-short answer.
Json answerObject(const agent::Agent& a, const std::string& answer, const std::string* unfinished);

// --- Slash commands (slash.cc) ---

// The /help text.
extern const char kSlashHelp[];

// Handles one chat entry that begins with "/"; direct commands run through
// app.Run under `ctx` exactly as if typed after `kelvra`. True: end the chat.
bool slash(App& app, const Context& ctx, agent::Agent& a, const std::string& version,
           const std::string& entry);

// True for an entry whose slash command runs a direct command, which calls
// the service.
bool isDirectSlash(const std::string& entry);
// Runs such an entry's direct command as `slash` does, returning its error
// instead of printing it.
Result<void> runDirectSlash(App& app, const Context& ctx, const std::string& version,
                            const std::string& entry);

// --- Commands (ask_cmd.cc, model_cmd.cc, ai_key_cmd.cc) ---

std::unique_ptr<Command> askCmd(App& app);
std::unique_ptr<Command> modelCmd(App& app);
std::unique_ptr<Command> aiKeyCmd(App& app);

// The key `ai-key set` takes from what was read: the text before the first
// line feed, without surrounding white space.
std::string keyFromInput(std::string_view text);

}  // namespace kelvra::cli
