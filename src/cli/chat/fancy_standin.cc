// STAND-IN: until the full-screen chat is built, terminals get the line-mode
// chat. Delete this file (and its line in CMakeLists.txt) when fancyRepl
// lands.
#include "cli/chat/chat.h"

namespace kelvra::chat {

Result<void> fancyRepl(cli::App& app, const Context& ctx, const cli::AgentFlags& flags,
                       const std::string& version, bool freshSignIn) {
  return lineChat(app, ctx, flags, version, !freshSignIn);
}

}  // namespace kelvra::chat
