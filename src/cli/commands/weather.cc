// `kelvra weather`: the daily forecast for a place.
#include "cli/commands/commands.h"
#include "cli/report.h"

namespace kelvra::cli {

Result<void> printWeather(App& app, double lat, double lon, const Json& envelope) {
  app.heading("Forecast for " + coordinate(lat) + ", " + coordinate(lon));
  const Json* daily = member(envelope, {"data", "daily"});
  // A reply without daily data passes a null Json to the table. The two lists match by position:
  // each field name needs its heading at the same place.
  app.table(daily ? *daily : Json(),
            {"temperature_2m_min", "temperature_2m_max", "relative_humidity_2m_mean",
             "precipitation_sum"},
            {"Min °C", "Max °C", "Humidity %", "Rain mm"});
  app.footer(envelope);
  return {};
}

std::unique_ptr<Command> weatherCmd(App& app) {
  auto cmd = std::make_unique<Command>("weather LAT,LON", "Daily forecast");
  cmd->args = ArgRule::Between(1, 2);
  // The 7 must be in place before Flag::Int is called, which reads it to show "(default 7)" in the
  // help.
  auto days = std::make_shared<std::int64_t>(7);
  cmd->AddFlag(Flag::Int("days", 0, days.get(), "days ahead, 1 to 7"));
  cmd->run = [&app, days](Command&, const std::vector<std::string>& args, const Context& ctx) {
    return runLocated(
        app, ctx, args, "get_weather_forecast",
        [&]() -> Result<Json> {
          // The count is sent even when the flag is not given. The range 1 to 7 is stated in the
          // help but not checked here.
          return Json{{"forecast_days", *days}};
        },
        printWeather);
  };
  return cmd;
}

}  // namespace kelvra::cli
