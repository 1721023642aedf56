// The shared look of the direct commands' output.
#include "cli/report.h"

#include <charconv>
#include <cstdint>

#include "base/redact.h"
#include "base/terminal_safe.h"
#include "base/text_width.h"
#include "cli/app.h"

namespace kelvra::cli {
namespace {

constexpr char kMissing[] = "–";

// Whole when the value survives a round trip through a 64-bit integer; 2^63
// itself is outside that range.
std::string Figure(double d) {
  // The range test has to come before the cast, because converting an out-of-range double to an
  // integer is undefined. NaN fails both comparisons and so goes to `fixed`.
  if (d >= -0x1p63 && d < 0x1p63) {
    auto whole = static_cast<std::int64_t>(d);
    if (static_cast<double>(whole) == d) return std::to_string(whole);
  }
  return fixed(d, 1);
}

// A value that cannot be written gives empty text, not an error.
std::string CompactJson(const Json& v) {
  auto text = WriteJson(v, JsonStyle::Compact);
  return text ? TerminalSafe(*text) : "";
}

}  // namespace

std::string num(const Json* value) {
  if (value == nullptr || value->is_null()) return kMissing;
  if (value->is_string()) return TerminalSafe(value->get_ref<const std::string&>());
  if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
  if (value->is_number()) return Figure(value->get<double>());
  return CompactJson(*value);
}

std::string fixed(double value, int decimals) {
  char buf[512];  // room for the 309 integer digits of the largest double
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // Running out of buffer gives an empty string. With a sign, 309 integer digits and the point, up
  // to 201 decimals fit for every finite value.
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::string textForm(const Json* value) {
  if (value != nullptr && value->is_number()) return CompactJson(*value);
  return num(value);
}

// The result points into `root`, so it is usable only as long as that value lives unchanged. An
// empty path gives `root` itself.
const Json* member(const Json& root, std::initializer_list<std::string_view> path) {
  const Json* at = &root;
  for (std::string_view name : path) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(name);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

// The secrets are hidden in the finished text, wherever in the value they stood. If writing the
// JSON fails, nothing is printed.
Result<void> App::printJSON(const Json& value) {
  auto text = WriteJson(value, JsonStyle::Indented);
  if (!text) return Fail(text.error());
  Out->Write(RedactSecrets(*text, secrets) + "\n");
  return {};
}

std::string shownError(const Error& err) {
  return TerminalSafe(RedactURLPasswords(err.Text()));
}

void App::heading(std::string_view text) {
  Out->Write(style(TerminalSafe(text), palette::accent) + "\n");
}

// `members` and `labels` are matched by position only, so callers must pass them in the same order
// and length. The "time" array sets the number of rows; without it only the header line is
// printed.
void App::table(const Json& daily, const std::vector<std::string>& members,
                const std::vector<std::string>& labels) {
  std::string out = "  " + PadRight("Date", 12);
  for (const auto& label : labels) out += PadLeft(label, 12);
  out += "\n";
  const Json* time = member(daily, {"time"});
  if (time != nullptr && time->is_array()) {
    for (size_t i = 0; i < time->size(); ++i) {
      out += "  " + PadRight(textForm(&(*time)[i]), 12);
      for (const auto& name : members) {
        const Json* column = member(daily, {name});
        // Columns may be missing or shorter than "time": with three times and two values, the
        // third cell shows the dash.
        bool has = column != nullptr && column->is_array() && i < column->size();
        out += PadLeft(has ? num(&(*column)[i]) : kMissing, 12);
      }
      out += "\n";
    }
  }
  Out->Write(out);
}

void App::footer(const Json& envelope) {
  std::string out = "\n";
  auto line = [&](const Json& v) {
    out += style("  " + RedactSecrets(textForm(&v), secrets), palette::dim) + "\n";
  };
  // A credit list that is absent or not an array is skipped, so the footer may be no more than its
  // opening blank line.
  for (const char* name : {"attribution", "notices"}) {
    const Json* list = member(envelope, {name});
    if (list == nullptr || !list->is_array()) continue;
    for (const auto& element : *list) line(element);
  }
  if (const Json* caveat = member(envelope, {"caveat"}); caveat != nullptr && caveat->is_string())
    line(*caveat);
  Out->Write(out);
}

}  // namespace kelvra::cli
