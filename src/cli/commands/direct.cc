// Steps every direct data command shares.
#include "cli/commands/commands.h"
#include "cli/location.h"
#include "cli/report.h"

namespace kelvra::cli {

// The hook replaces the real call completely and gets the same arguments, so callers cannot tell
// which one answered.
Result<Json> callTool(App& app, const Context& ctx, const std::string& tool, const Json& args) {
  return app.callHook ? app.callHook(ctx, tool, args) : app.call(ctx, tool, args);
}

std::chrono::sys_days todayUTC(const App& app) {
  if (app.today) return app.today();
  // Rounding down to whole days drops the time of day, so 23:59 UTC still belongs to the day that
  // is ending.
  return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
}

std::string coordinate(double value) {
  return fixed(value, 4);
}

Result<void> runLocated(App& app, const Context& ctx, const std::vector<std::string>& args,
                        const std::string& tool, const std::function<Result<Json>()>& arguments,
                        LocatedReport report) {
  auto location = ParseLocation(args);
  if (!location) return Fail(location.error());
  // The arguments are built after the location is read and before the tool is called, so an error
  // in either one returns without a call. The coordinates are written last and replace any the
  // callback had set.
  auto object = arguments();
  if (!object) return Fail(object.error());
  (*object)["latitude"] = location->first;
  (*object)["longitude"] = location->second;
  auto envelope = callTool(app, ctx, tool, *object);
  if (!envelope) return Fail(envelope.error());
  if (app.JSON) return app.printJSON(*envelope);
  return report(app, location->first, location->second, *envelope);
}

}  // namespace kelvra::cli
