// The application object every command works through.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/conversation.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json_writer.h"
#include "base/stream.h"
#include "cli/command.h"
#include "cli/credentials.h"
#include "cli/palette.h"
#include "mcpclient/session.h"
#include "mcpclient/usage.h"

namespace kelvra::cli {

// How long the service may take: a direct command's whole call, the tool list
// and a key check, and the chat's allowance query. Tests shorten them.
struct TimeLimits {
  std::chrono::milliseconds call{std::chrono::seconds(60)};
  std::chrono::milliseconds setup{std::chrono::seconds(30)};
  std::chrono::milliseconds allowance{std::chrono::seconds(15)};
};

// Agent options gathered by the root command's flags.
struct AgentFlags {
  std::string print;
  std::string provider;
  std::string model;
  bool yes = false;
};

// Where NewApp looks: the environment and the standard handles.
struct Environment {
  std::shared_ptr<Output> out;
  std::shared_ptr<Output> err;
  std::shared_ptr<Input> in;
  bool stdoutIsConsole = false;
  bool stdinIsConsole = false;
  bool consoleTakesEscapes = true;  // false: print no escape sequence, colour included
  std::string endpointVariable;     // KELVRA_ENDPOINT
  std::string noColorVariable;      // NO_COLOR
  std::shared_ptr<Credentials> creds;
};

// The real process's environment: standard handles, variables, the system
// credential store.
Environment ProcessEnvironment();

class App {
 public:
  std::shared_ptr<Output> Out;
  std::shared_ptr<Output> Err;
  std::shared_ptr<Input> In;
  std::string Endpoint;
  bool Color = false;
  std::shared_ptr<Credentials> Creds;
  bool JSON = false;
  bool Interactive = false;
  TimeLimits limits;

  // Factory for the agent's model provider; empty: DefaultNewProvider.
  std::function<Result<std::shared_ptr<agent::Provider>>(const std::string& provider,
                                                         const std::string& model)>
      NewProvider;

  // The allowance reported by the most recent direct tool call.
  mcpclient::Usage usage;

  // Keys read so far (the developer key, AI keys): none of them is handed to
  // a model or printed in an answer.
  std::vector<std::string> secrets;
  void holdSecret(std::string key);

  AgentFlags agentFlags;

  // Builds the command tree for `version`, guards negative numbers in `args`
  // and runs the command they name.
  Result<void> Run(const Context& ctx, const std::string& version,
                   const std::vector<std::string>& args);
  std::unique_ptr<Command> Root(const std::string& version);

  // `text` in `s` when colour is on, else unchanged.
  std::string style(std::string_view text, const Style& s) const;
  bool signedIn() const;

  // Calls one service tool on a session of its own, under limits.call derived
  // from `ctx`; returns the result envelope (the tool's structured
  // content). A known allowance in the result is kept in `usage`. The session
  // stays open until closeSessions, so the report is printed before the
  // closing round trip.
  Result<Json> call(const Context& ctx, const std::string& tool, const Json& args);
  // Ends the sessions `call` left open, each within the session's own bound.
  void closeSessions();
  // A session with the service at Endpoint, signed with the stored key; a key
  // the service refuses gives errKeyRejected.
  Result<std::shared_ptr<mcpclient::Session>> session(const Context& ctx);

  // --- Report printing (cli/report.cc) ---
  // Writes `value` as indented JSON and a line feed to Out.
  Result<void> printJSON(const Json& value);
  // A report's first line, in the accent style when colour is on.
  void heading(std::string_view text);
  // A day-by-day table of the parallel arrays in `daily`, one row per element
  // of its `time` array, one column per member under its label.
  void table(const Json& daily, const std::vector<std::string>& members,
             const std::vector<std::string>& labels);
  // An empty line, then the credits, notices and caveat of `envelope`, dim.
  void footer(const Json& envelope);

  // Today's date in UTC, for defaults that depend on it; empty: the system clock.
  std::function<std::chrono::sys_days()> today;
  // When set, the direct commands hand their tool calls to it instead of
  // `call` (tests use it to record arguments and answer with fixed envelopes).
  std::function<Result<Json>(const Context& ctx, const std::string& tool, const Json& args)>
      callHook;
  // --- end of report printing ---

 private:
  std::vector<std::shared_ptr<mcpclient::Session>> openSessions_;
};

// Reads the environment once and builds the App.
std::unique_ptr<App> NewApp(const Environment& env);

// An error's text as the user sees it: passwords in URLs hidden and control
// characters made visible, since much of it may come from a server.
std::string shownError(const Error& err);

// The one error for a saved key the service refused, recognisable by identity.
const Error& errKeyRejected();

// Whether `err` is the service refusing the key: an answer with HTTP status
// 401, or one whose own message says "Unauthorized". Nothing else counts,
// however its text reads (a port number holding 401, say).
bool isUnauthorized(const Error* err);

// The endpoint used when KELVRA_ENDPOINT is unset or empty.
std::string DefaultEndpoint();

// Puts a NUL byte before each argument that would otherwise read as a flag
// although it is a negative number: "-" then a digit or ".".
std::vector<std::string> GuardNegativeNumbers(std::vector<std::string> args);

}  // namespace kelvra::cli
