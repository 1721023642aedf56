// `kelvra history`: past daily weather for a place.
#include <cstdio>

#include "cli/commands/commands.h"
#include "cli/report.h"

namespace kelvra::cli {
namespace {

using namespace std::chrono;

// Zero padding gives a four-digit year the ten-character form that parseDate accepts, so
// historyDates can format today and read it back.
std::string formatDate(sys_days day) {
  year_month_day ymd(day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

// A YYYY-MM-DD date that exists in the calendar.
std::optional<sys_days> parseDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // Checking each position for a digit means std::stoi cannot throw below, and it keeps out signs
  // and blanks that stoi would accept, as in "+1".
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  year_month_day ymd{year(std::stoi(text.substr(0, 4))),
                     month(static_cast<unsigned>(std::stoi(text.substr(5, 2)))),
                     day(static_cast<unsigned>(std::stoi(text.substr(8, 2))))};
  // The digits may still name no real day. Without this test, 2023-02-30 would be converted to 2
  // March instead of being refused.
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd);
}

}  // namespace

Result<std::pair<std::string, std::string>> historyDates(std::string from, std::string to,
                                                         sys_days today) {
  // `to` is settled first because an empty `from` is counted back from it. A `to` of 2024-03-31
  // gives a `from` of 2024-03-01, since 30 days are subtracted, not a calendar month.
  if (to.empty()) to = formatDate(today);
  if (from.empty()) {
    auto end = parseDate(to);
    if (!end) return Fail("--to must be a date written as YYYY-MM-DD when --from is not given");
    from = formatDate(*end - days(30));
  }
  return std::make_pair(std::move(from), std::move(to));
}

Result<void> printHistory(App& app, double lat, double lon, const Json& envelope) {
  app.heading("Weather history for " + coordinate(lat) + ", " + coordinate(lon));
  const Json* daily = member(envelope, {"data", "daily"});
  // The field names and the column titles are matched by position, so a column has to be added or
  // moved in both lists.
  app.table(daily ? *daily : Json(),
            {"temperature_2m_mean", "relative_humidity_2m_mean", "relative_humidity_hours_above_80",
             "precipitation_sum"},
            {"Mean °C", "Humidity %", "Hrs >80%", "Rain mm"});
  app.footer(envelope);
  return {};
}

std::unique_ptr<Command> historyCmd(App& app) {
  auto cmd = std::make_unique<Command>("history LAT,LON --from YYYY-MM-DD --to YYYY-MM-DD",
                                       "Past daily weather (Australia)");
  cmd->args = ArgRule::Between(1, 2);
  struct Options {
    std::string from, to;
  };
  // Both flags store addresses inside this object, and the action shares ownership of it, so the
  // strings outlive this function.
  auto opts = std::make_shared<Options>();
  cmd->AddFlag(Flag::String("from", 0, &opts->from, "first day (default 30 days before --to)"));
  cmd->AddFlag(Flag::String("to", 0, &opts->to, "last day (default: latest available)"));
  cmd->run = [&app, opts](Command&, const std::vector<std::string>& args, const Context& ctx) {
    return runLocated(
        app, ctx, args, "get_weather_history",
        [&]() -> Result<Json> {
          // The dates are worked out when the command runs, not when it is built: the flags are
          // parsed by then and "today" is current. The options are passed by value, so the
          // defaults filled in do not change them.
          auto dates = historyDates(opts->from, opts->to, todayUTC(app));
          if (!dates) return Fail(dates.error());
          return Json{{"start_date", dates->first}, {"end_date", dates->second}};
        },
        printHistory);
  };
  return cmd;
}

}  // namespace kelvra::cli
