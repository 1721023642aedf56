/*
 * Reads what a tool call brought back: CallWithUsage runs the call, structured picks the JSON
 * object or turns a tool error into a failure, and UsageOf reads the usage figures from the
 * result's _meta. The two are independent, so a call that ended in a tool error can still report
 * usage. Missing or malformed usage fields do not fail the call.
 */
#include "mcpclient/tools.h"

#include <cmath>
#include <limits>

#include "base/strings.h"
#include "build_settings.h"

namespace kelvra::mcpclient {
namespace {

// A JSON number cut toward zero to an integer; other types give 0.
std::int64_t Truncated(const Json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned())
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(v.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
  if (!v.is_number_float()) return 0;
  double d = std::trunc(v.get<double>());
  if (std::isnan(d)) return 0;
  // The bound is 2^63 as a double: casting it to int64 would be undefined, so this value and
  // larger ones, such as 1e19, give the maximum.
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// Reads exactly n digits starting at index at, with no sign or blanks; value is meaningful when
// true is returned. Digits("2025-03", 5, 2, v) sets v to 3.
bool Digits(std::string_view s, size_t at, size_t n, int& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<Timestamp> ParseRfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // More than 19 characters are required before the fixed positions are indexed, which also makes
  // s[19] below valid.
  bool ok = Digits(s, 0, 4, year) && s.size() > 19 && s[4] == '-' && Digits(s, 5, 2, month) &&
            s[7] == '-' && Digits(s, 8, 2, day) && s[10] == 'T' && Digits(s, 11, 2, hour) &&
            s[13] == ':' && Digits(s, 14, 2, minute) && s[16] == ':' && Digits(s, 17, 2, second);
  if (!ok) return std::nullopt;
  using namespace std::chrono;
  year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                      std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  size_t at = 19;
  long long nanos = 0;
  if (s[at] == '.') {
    size_t start = ++at;
    long long scale = 100000000;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      // The scale starts at a tenth of a second in nanoseconds: .25 gives 2 * 100000000 + 5 *
      // 10000000 = 250000000. From the tenth digit on it is 0, so further digits are dropped.
      nanos += (s[at++] - '0') * scale;
      scale /= 10;
    }
    if (at == start) return std::nullopt;
  }
  int offset = 0;
  if (at + 1 == s.size() && s[at] == 'Z') {
    ++at;
  } else {
    int oh, om;
    if (at + 6 != s.size() || (s[at] != '+' && s[at] != '-') || !Digits(s, at + 1, 2, oh) ||
        s[at + 3] != ':' || !Digits(s, at + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = (oh * 3600 + om * 60) * (s[at] == '-' ? -1 : 1);
  }
  auto local =
      sys_days(date) + hours(hour) + minutes(minute) + seconds(second) + nanoseconds(nanos);
  // The offset is subtracted to reach UTC: 12:00:00+02:00 has offset 7200 and becomes 10:00:00.
  return Timestamp{local - seconds(offset), offset, false};
}

std::pair<Usage, bool> UsageOf(const CallToolResult* result) {
  if (result == nullptr || !result->meta) return {Usage(), false};
  auto member = result->meta->find(build::kUsageMember);
  if (member == result->meta->end() || !member->is_object()) return {Usage(), false};
  Usage usage;
  const Json& u = *member;
  if (auto it = u.find("used"); it != u.end()) usage.Used = Truncated(*it);
  if (auto it = u.find("limit"); it != u.end()) usage.Limit = Truncated(*it);
  if (auto it = u.find("plan"); it != u.end() && it->is_string())
    usage.Plan = it->get<std::string>();
  if (auto it = u.find("resets_at"); it != u.end() && it->is_string()) {
    // An unreadable time is skipped and the other fields still count.
    if (auto at = ParseRfc3339(it->get<std::string>())) usage.ResetsAt = *at;
  }
  return {usage, usage.Known()};
}

Result<Json> structured(const std::string& tool, const CallToolResult& result) {
  if (result.isError) {
    std::string message = "tool error";
    for (const auto& item : result.content) {
      if (item.is_object() && item.value("type", "") == "text" && item.contains("text") &&
          item["text"].is_string()) {
        // The loop goes on after a match, so with several text items the last one is the message.
        message = item["text"].get<std::string>();
      }
    }
    return Fail(std::string(CutUtf8(message, kServerMessageLimit)));
  }
  if (!result.structuredContent) return Fail(tool + " returned no structured content");
  if (result.structuredContent->is_object()) return *result.structuredContent;
  return Fail("json: cannot unmarshal " + std::string(result.structuredContent->type_name()) +
              " into an object");
}

std::pair<Result<Json>, Usage> CallWithUsage(const Context& ctx, Session& session,
                                             const std::string& tool, const Json& arguments) {
  auto result = session.CallTool(ctx, tool, arguments);
  if (!result) return {Fail(result.error()), Usage()};
  return {structured(tool, *result), UsageOf(&*result).first};
}

}  // namespace kelvra::mcpclient
