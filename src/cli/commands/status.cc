// `kelvra status`: how current the service's data is.
#include "cli/commands/commands.h"
#include "cli/report.h"

namespace kelvra::cli {

// The one report without a footer.
Result<void> printStatus(App& app, const Json& envelope) {
  // The labels are padded by hand so that the three values start in the same column; a new row has
  // to keep that width.
  app.heading("Data freshness");
  app.Out->Write(
      "  Forecast run          " + num(member(envelope, {"data", "latest_run"})) + "\n" +
      "  History complete to   " + num(member(envelope, {"data", "history_latest_complete_date"})) +
      "\n" + "  Air-quality run       " + num(member(envelope, {"data", "air_latest_run"})) + "\n");
  return {};
}

std::unique_ptr<Command> statusCmd(App& app) {
  auto cmd = std::make_unique<Command>("status", "How current Vandrel's data is (free)");
  cmd->run = [&app](Command&, const std::vector<std::string>&, const Context& ctx) -> Result<void> {
    // The tool is called with an empty object, as it needs no arguments. A failed call returns
    // before any output, and in JSON mode the whole envelope is printed in place of the report.
    auto envelope = callTool(app, ctx, "data_platform_status", Json::object());
    if (!envelope) return Fail(envelope.error());
    if (app.JSON) return app.printJSON(*envelope);
    return printStatus(app, *envelope);
  };
  return cmd;
}

}  // namespace kelvra::cli
