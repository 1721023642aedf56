// `kelvra risk`: the Mould Growth Index for a place.
#include <cmath>

#include "cli/commands/commands.h"
#include "cli/report.h"

namespace kelvra::cli {
namespace {

// " (label)" of the scale element the index's whole part points at, or
// nothing when the index is not a number or points outside the scale.
std::string scaleLabel(const Json* index, const Json* scale) {
  // A missing or oddly typed index or scale costs only the label; the number itself is still
  // printed by the caller.
  if (index == nullptr || !index->is_number() || scale == nullptr || !scale->is_array()) return "";
  double position = std::trunc(index->get<double>());
  // Written as a negated range test so that NaN, which fails both comparisons, is refused before
  // the cast to size_t. With a scale of 7 elements, an index of 2.7 becomes 2 and picks the third
  // one, while 7 is out of range.
  if (!(position >= 0 && position < static_cast<double>(scale->size()))) return "";
  const Json& element = (*scale)[static_cast<size_t>(position)];
  if (!element.is_object()) return "";
  return " (" + textForm(member(element, {"label"})) + ")";
}

}  // namespace

// Prints the report in order: heading, body, footer. The body is gathered in one string and
// written at once. The pointers from member are used while the envelope is alive and may be null,
// hence the checks on scale, days_to_visible and history_available.
Result<void> printRisk(App& app, double lat, double lon, const Json& envelope) {
  const Json* scale = member(envelope, {"data", "scale"});
  auto summary = [&](const char* name) { return member(envelope, {"data", "summary", name}); };
  app.heading("Mould risk at " + coordinate(lat) + ", " + coordinate(lon) + " · " +
              num(member(envelope, {"data", "material_class"})) + " surfaces");
  std::string out;
  out += "  Index today         " + num(summary("index_today")) +
         scaleLabel(summary("index_today"), scale) + "\n";
  out += "  Index in 7 days     " + num(summary("index_day7")) +
         scaleLabel(summary("index_day7"), scale) + "\n";
  out += "  Trend               " + num(summary("trend")) + "\n";
  out += "  Peak, last 30 days  " + num(summary("peak_index_30d")) + "\n";
  const Json* visible = summary("days_to_visible");
  // Absent and null both mean that no date is forecast. A count of 0 is a real answer and still
  // goes out as a number of days.
  out += "  Visible growth      " +
         (visible != nullptr && !visible->is_null() ? num(visible) + " days"
                                                    : "not expected within the forecast") +
         "\n";
  const Json* history = member(envelope, {"data", "history_available"});
  // The notice is left out only when the field is exactly true; a missing, non-boolean or false
  // value brings it up.
  if (history == nullptr || !history->is_boolean() || !history->get<bool>()) {
    out += app.style("  Forecast only: weather history covers Australia.", palette::warn) + "\n";
  }
  app.Out->Write(out);
  app.footer(envelope);
  return {};
}

std::unique_ptr<Command> riskCmd(App& app) {
  auto cmd = std::make_unique<Command>("risk LAT,LON", "Mould Growth Index for a location");
  cmd->example =
      "  kelvra risk -33.87,151.21\n  kelvra risk -33.87,151.21 --material very_sensitive";
  cmd->args = ArgRule::Between(1, 2);
  // Shared with the run lambda, because the flag writes through the raw pointer after this
  // function has returned.
  auto material = std::make_shared<std::string>();
  cmd->AddFlag(Flag::String("material", 0, material.get(),
                            "very_sensitive, sensitive (default), medium_resistant, resistant"));
  cmd->run = [&app, material](Command&, const std::vector<std::string>& args, const Context& ctx) {
    return runLocated(
        app, ctx, args, "get_mould_risk_index",
        [&]() -> Result<Json> {
          Json arguments = Json::object();
          // With no --material the argument is left out, which leaves the default to the service.
          // The value is passed on without being compared with the names in the help text.
          if (!material->empty()) arguments["material_class"] = *material;
          return arguments;
        },
        printRisk);
  };
  return cmd;
}

}  // namespace kelvra::cli
