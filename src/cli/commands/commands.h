// The direct data commands and the MCP client setup command: their builders,
// their report rendering (separate from the tool call, so reports can be
// rendered from any envelope) and the steps they share.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/app.h"

namespace kelvra::cli {

std::unique_ptr<Command> statusCmd(App& app);
std::unique_ptr<Command> riskCmd(App& app);
std::unique_ptr<Command> weatherCmd(App& app);
std::unique_ptr<Command> historyCmd(App& app);
std::unique_ptr<Command> floodCmd(App& app);
std::unique_ptr<Command> airCmd(App& app);
std::unique_ptr<Command> scanCmd(App& app);
std::unique_ptr<Command> toolsCmd(App& app);
std::unique_ptr<Command> mcpCmd(App& app);
std::unique_ptr<Command> loginCmd(App& app);
std::unique_ptr<Command> logoutCmd(App& app);
std::unique_ptr<Command> whoamiCmd(App& app);

// Answers `question` as one question to the agent and prints the answer: the
// root's --print.
Result<void> runPrint(App& app, const Context& ctx, const std::string& question);

// Reports of a result envelope, as printed without --json.
Result<void> printRisk(App& app, double lat, double lon, const Json& envelope);
Result<void> printWeather(App& app, double lat, double lon, const Json& envelope);
Result<void> printHistory(App& app, double lat, double lon, const Json& envelope);
Result<void> printFlood(App& app, double lat, double lon, const Json& envelope);
Result<void> printAir(App& app, double lat, double lon, const Json& envelope);
Result<void> printStatus(App& app, const Json& envelope);
Result<void> printScan(App& app, const Json& envelope);

// The tool list as `tools` prints it: names and titles, or the JSON array.
Result<void> printTools(App& app, const Json& tools);

// The configuration for MCP client `client` reaching the App's endpoint;
// the error names unknown clients.
Result<void> printMcpSetup(App& app, const std::string& client);

// The start and end dates history asks for: an empty `to` becomes `today`,
// then an empty `from` 30 days before `to`. Given dates are kept as they are;
// the only error is a `to` that is not a date when `from` must be derived
// from it.
Result<std::pair<std::string, std::string>> historyDates(std::string from, std::string to,
                                                         std::chrono::sys_days today);

// --- Steps shared by the command files (direct.cc) ---

// `app.callHook` when set, else `app.call`.
Result<Json> callTool(App& app, const Context& ctx, const std::string& tool, const Json& args);

// Today's UTC date from `app.today`, or from the system clock.
std::chrono::sys_days todayUTC(const App& app);

// A coordinate with exactly four decimals, as report headings show them.
std::string coordinate(double value);

using LocatedReport = Result<void> (*)(App& app, double lat, double lon, const Json& envelope);

// The run of a command for a place: reads the location from `args` (nothing
// is sent when it is bad), adds `latitude` and `longitude` to the object
// `arguments` returns, calls `tool` and prints the envelope (--json) or its
// report.
Result<void> runLocated(App& app, const Context& ctx, const std::vector<std::string>& args,
                        const std::string& tool, const std::function<Result<Json>()>& arguments,
                        LocatedReport report);

}  // namespace kelvra::cli
