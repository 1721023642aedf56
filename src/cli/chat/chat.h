// The chats: `kelvra` with no command at a terminal. The entry signs the user
// in when needed, then opens the full-screen chat when both ends are
// terminals, else the plain line-mode chat.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "cli/agentcmd/agentcmd.h"
#include "cli/app.h"

namespace kelvra::chat {

// The chat entry: first-run sign-in (welcome screen and sign-in flow), a
// notice and a new sign-in when the service refuses the saved key, then
// fancyRepl when input and output are terminals, else the line-mode chat.
Result<void> repl(cli::App& app, const Context& ctx, const cli::AgentFlags& flags,
                  const std::string& version);

// The full-screen chat session: header, status bar, prompt editor, questions
// and slash commands until the user leaves. `freshSignIn` is true when the
// user has just signed in (the welcome screen with the logo was shown).
// `opened` is the service session the entry opened for it, if any, and
// `probe` the Ollama readiness probe it started, if any.
Result<void> fancyRepl(cli::App& app, const Context& ctx, const cli::AgentFlags& flags,
                       const std::string& version, bool freshSignIn,
                       cli::OpenedSession opened = std::nullopt,
                       cli::ReadinessProbe* probe = nullptr);

// The line-mode chat: banners, then one question or slash command per input
// line until end of input. `keyWasSaved` is false after a first-run sign-in,
// whose welcome screen already showed the logo.
Result<void> lineChat(cli::App& app, const Context& ctx, const cli::AgentFlags& flags,
                      const std::string& version, bool keyWasSaved,
                      cli::OpenedSession opened = std::nullopt);

}  // namespace kelvra::chat
