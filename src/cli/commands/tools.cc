// `kelvra tools`: the tools the service offers, as the agent sees them.
#include "base/terminal_safe.h"
#include "base/text_width.h"
#include "cli/commands/commands.h"

namespace kelvra::cli {

Result<void> printTools(App& app, const Json& tools) {
  if (app.JSON) return app.printJSON(tools);
  std::string out;
  for (const Json& tool : tools) {
    // Gives an empty string when the tool is not an object or the member is missing or not a
    // string, so one odd entry cannot stop the listing. The text comes from the service, hence
    // TerminalSafe.
    auto text = [&](const char* member) {
      auto it = tool.is_object() ? tool.find(member) : tool.end();
      return it != tool.end() && it->is_string() ? TerminalSafe(it->get<std::string>()) : "";
    };
    // Padding comes before styling, so that colour codes are not counted in the 24 columns.
    out +=
        "  " + app.style(PadRight(text("name"), 24), palette::accent) + "  " + text("title") + "\n";
  }
  app.Out->Write(out);
  return {};
}

std::unique_ptr<Command> toolsCmd(App& app) {
  auto cmd = std::make_unique<Command>("tools", "List the tools your AI agent can use");
  cmd->run = [&app](Command&, const std::vector<std::string>&, const Context& ctx) -> Result<void> {
    // One deadline covers opening the session, listing and closing.
    Context limited = ctx.WithTimeout(app.limits.setup);
    auto session = app.session(limited);
    if (!session) return Fail(session.error());
    auto tools = (*session)->ListTools(limited);
    // The result is held rather than returned, so that the session is closed after a failed
    // listing as well.
    Result<void> printed = tools ? printTools(app, *tools) : Fail(tools.error());
    (void)(*session)->Close(limited);
    return printed;
  };
  return cmd;
}

}  // namespace kelvra::cli
