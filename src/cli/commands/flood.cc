// `kelvra flood`: the river flood forecast near a place.
#include "cli/commands/commands.h"
#include "cli/report.h"

namespace kelvra::cli {

Result<void> printFlood(App& app, double lat, double lon, const Json& envelope) {
  app.heading("River flood forecast near " + coordinate(lat) + ", " + coordinate(lon));
  // A missing field and a JSON null both mean that no return period was exceeded, and both print
  // "none".
  const Json* exceeded = member(envelope, {"data", "max_return_period_exceeded"});
  app.Out->Write(
      "  Nearest river cell " + num(member(envelope, {"data", "snapped", "distance_km"})) +
      " km away, catchment " + num(member(envelope, {"data", "snapped", "upstream_area_km2"})) +
      " km²\n" + "  Highest return period exceeded: " +
      (exceeded != nullptr && !exceeded->is_null() ? num(exceeded) : "none") + "\n\n");
  const Json* daily = member(envelope, {"data", "daily"});
  // Without daily data the table gets an empty Json value in place of a null pointer, and the
  // footer still follows.
  app.table(daily ? *daily : Json(), {"discharge", "exceeds"}, {"m³/s", "Exceeds"});
  app.footer(envelope);
  return {};
}

std::unique_ptr<Command> floodCmd(App& app) {
  auto cmd = std::make_unique<Command>("flood LAT,LON", "River flood forecast (Australia)");
  cmd->args = ArgRule::Between(1, 2);
  // The flag writes through a plain pointer while the action holds a share of the number, which
  // keeps it alive after this function returns. The 7 stands unless --days is given.
  auto days = std::make_shared<std::int64_t>(7);
  cmd->AddFlag(Flag::Int("days", 0, days.get(), "days ahead, 1 to 30"));
  cmd->run = [&app, days](Command&, const std::vector<std::string>& args, const Context& ctx) {
    // The inner lambda may capture by reference because runLocated calls it before returning. It
    // reads `days` at that point, after the flags have been parsed.
    return runLocated(
        app, ctx, args, "get_flood_risk",
        [&]() -> Result<Json> {
          return Json{{"days", *days}};
        },
        printFlood);
  };
  return cmd;
}

}  // namespace kelvra::cli
