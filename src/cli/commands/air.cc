// `kelvra air`: today's air-quality readings for a place.
#include "base/text_width.h"
#include "cli/commands/commands.h"
#include "cli/report.h"

namespace kelvra::cli {
namespace {

struct Pollutant {
  const char* key;
  const char* label;
};

// The order here is the order of the report's rows. Each key is looked up under data.now in the
// envelope.
constexpr Pollutant kPollutants[] = {
    {"pm2_5", "PM2.5"}, {"pm10", "PM10"}, {"o3", "Ozone"},          {"no2", "NO₂"},
    {"so2", "SO₂"},     {"co", "CO"},     {"hcho", "Formaldehyde"},
};

}  // namespace

Result<void> printAir(App& app, double lat, double lon, const Json& envelope) {
  app.heading("Air quality now at " + coordinate(lat) + ", " + coordinate(lon));
  std::string out;
  for (const auto& p : kPollutants) {
    const Json* reading = member(envelope, {"data", "now", p.key});
    // A pollutant without a reading object is left out, so the report may have fewer rows than the
    // table, or none.
    if (reading == nullptr || !reading->is_object()) continue;
    out += "  " + PadRight(p.label, 14) + " " + PadLeft(num(member(*reading, {"value"})), 8) +
           " µg/m³  " + num(member(*reading, {"band"})) + "\n";
  }
  app.Out->Write(out);
  app.footer(envelope);
  return {};
}

// The action keeps a reference to `app`, so the App must outlive the command.
std::unique_ptr<Command> airCmd(App& app) {
  auto cmd = std::make_unique<Command>("air LAT,LON", "Air-quality forecast (Australia)");
  cmd->args = ArgRule::Between(1, 2);
  cmd->run = [&app](Command&, const std::vector<std::string>& args, const Context& ctx) {
    // This command has no flags of its own: the request is fixed to one day, and runLocated adds
    // the coordinates to that object. The place may be given as one or two arguments, and
    // ParseLocation receives them as they were typed.
    return runLocated(
        app, ctx, args, "get_air_quality",
        []() -> Result<Json> {
          return Json{{"days", 1}};
        },
        printAir);
  };
  return cmd;
}

}  // namespace kelvra::cli
