// `kelvra ask QUESTION...`: one question to the agent.
#include "base/strings.h"
#include "cli/agentcmd/agentcmd.h"

namespace kelvra::cli {

std::unique_ptr<Command> askCmd(App& app) {
  auto cmd =
      std::make_unique<Command>("ask QUESTION", "Ask the agent one question and print the answer");
  cmd->example =
      "  kelvra ask \"Is mould likely in Bondi this week?\"\n"
      "  kelvra ask --provider anthropic \"Compare flood risk in Penrith and Windsor\"";
  cmd->args = ArgRule::AtLeast(1);
  cmd->run = [&app](Command&, const std::vector<std::string>& args, const Context& ctx) {
    std::string question;
    for (const std::string& word : args) question += (question.empty() ? "" : " ") + word;
    // Undoes the negative-number guard: "-33.87,151.21" arrives with a NUL before it.
    return oneShot(app, ctx, app.agentFlags, RemoveNul(question));
  };
  return cmd;
}

}  // namespace kelvra::cli
