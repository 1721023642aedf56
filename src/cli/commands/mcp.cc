// `kelvra mcp CLIENT`: configuration that lets another MCP client reach the
// service with the user's key, taken from KELVRA_KEY on that client's side.
#include "base/quote.h"
#include "cli/commands/commands.h"

namespace kelvra::cli {

// The key is never read here: each form of the output names KELVRA_KEY instead, so the printed
// text can be shown or saved without exposing it.
Result<void> printMcpSetup(App& app, const std::string& client) {
  const std::string& url = app.Endpoint;
  if (client == "claude-code") {
    // The variable stands inside double quotes, so the shell that later runs this line puts the
    // key in, not this program.
    app.Out->Write("claude mcp add --transport http vandrel " + url +
                   " --header \"Authorization: Bearer $KELVRA_KEY\"\n");
    return {};
  }
  if (client == "codex") {
    // This form takes the name of the variable rather than a header, so no "Bearer" text is
    // needed.
    app.Out->Write("[mcp_servers.vandrel]\nurl = " + Quote(url) +
                   "\nbearer_token_env_var = \"KELVRA_KEY\"\n");
    return {};
  }
  if (client == "cursor" || client == "windsurf" || client == "claude-desktop") {
    // The doubled braces build nested objects from name and value pairs. ${KELVRA_KEY} is written
    // out literally, for the client to replace.
    Json server = {{"headers", {{"Authorization", "Bearer ${KELVRA_KEY}"}}}, {"url", url}};
    return app.printJSON(Json{{"mcpServers", {{"vandrel", server}}}});
  }
  return Fail("unknown client " + Quote(client) +
              ": use claude-code, cursor, windsurf, codex or claude-desktop");
}

std::unique_ptr<Command> mcpCmd(App& app) {
  auto cmd = std::make_unique<Command>(
      "mcp CLIENT", "Print setup for claude-code, cursor, windsurf, codex or claude-desktop");
  // The run lambda reads args[0] without a check and relies on this rule.
  cmd->args = ArgRule::Exactly(1);
  cmd->run = [&app](Command&, const std::vector<std::string>& args, const Context&) {
    return printMcpSetup(app, args[0]);
  };
  return cmd;
}

}  // namespace kelvra::cli
