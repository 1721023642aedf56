#include "cli/location.h"

#include <cmath>
#include <limits>
#include <optional>

#include "base/quote.h"
#include "base/strings.h"
#include "platform/c_number.h"

namespace kelvra::cli {
namespace {

constexpr char kFieldsError[] =
    "give a location as \"latitude,longitude\", for example -33.87,151.21";
constexpr char kRangeError[] = "latitude must be -90..90 and longitude -180..180";

char Lower(char c) {
  return static_cast<char>(c | ('x' - 'X'));
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexLetter(char c) {
  return Lower(c) >= 'a' && Lower(c) <= 'f';
}

// Length of the case-insensitive common prefix of `s` and lower-case `word`.
size_t CommonPrefixIgnoreCase(std::string_view s, std::string_view word) {
  size_t n = 0;
  while (n < s.size() && n < word.size()) {
    char c = s[n] >= 'A' && s[n] <= 'Z' ? static_cast<char>(s[n] + ('a' - 'A')) : s[n];
    if (c != word[n]) break;
    ++n;
  }
  return n;
}

// "inf", "infinity" (optionally signed) and "nan", matched whole.
std::optional<double> Special(std::string_view s) {
  if (s.empty()) return std::nullopt;
  double sign = 1;
  std::string_view rest = s;
  if (s[0] == '+' || s[0] == '-') {
    sign = s[0] == '-' ? -1 : 1;
    rest.remove_prefix(1);
  } else if (CommonPrefixIgnoreCase(s, "nan") == 3 && s.size() == 3) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  size_t n = CommonPrefixIgnoreCase(rest, "infinity");
  if ((n == 3 || n == 8) && n == rest.size()) return sign * std::numeric_limits<double>::infinity();
  return std::nullopt;
}

// Underscores may only stand between digits, or between a base prefix and a
// digit.
bool UnderscoresOK(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  size_t i = 0;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i]) || (hex && IsHexLetter(s[i]))) {
      saw = '0';
    } else if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  return saw != '_';
}

// True when all of `s` is a decimal or hexadecimal float in Go's syntax.
bool WellFormed(std::string_view s) {
  size_t i = 0;
  bool underscores = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool hex = false;
  if (i + 2 < s.size() && s[i] == '0' && Lower(s[i + 1]) == 'x') {
    hex = true;
    i += 2;
  }
  bool sawDot = false, sawDigits = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.' && !sawDot) {
      sawDot = true;
    } else if (IsDigit(c) || (hex && IsHexLetter(c))) {
      sawDigits = true;
    } else {
      break;
    }
  }
  if (!sawDigits) return false;
  if (i < s.size() && Lower(s[i]) == (hex ? 'p' : 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !IsDigit(s[i])) return false;
    for (; i < s.size() && (IsDigit(s[i]) || s[i] == '_'); ++i) underscores |= s[i] == '_';
  } else if (hex) {
    return false;  // a hexadecimal mantissa needs its exponent
  }
  if (i != s.size()) return false;
  return !underscores || UnderscoresOK(s);
}

// Splits at commas and blanks, dropping empty fields.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : text) {
    if (c == ',' || c == ' ') {
      if (!field.empty()) fields.push_back(std::move(field));
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) fields.push_back(std::move(field));
  return fields;
}

}  // namespace

Result<double> ParseFloat64(std::string_view text) {
  const std::string quoted = "strconv.ParseFloat: parsing " + Quote(text) + ": ";
  if (auto special = Special(text)) return *special;
  if (!WellFormed(text)) return Fail(quoted + "invalid syntax");
  std::string digits;
  for (char c : text) {
    if (c != '_') digits += c;
  }
  // The text is checked above, so strtod reads all of it.
  double value = platform::StrtodC(digits.c_str());
  if (std::isinf(value)) return Fail(quoted + "value out of range");
  return value;
}

Result<std::pair<double, double>> ParseLocation(const std::vector<std::string>& args) {
  std::string joined;
  for (size_t i = 0; i < args.size(); ++i) joined += (i ? "," : "") + args[i];
  auto fields = Fields(RemoveNul(std::move(joined)));
  if (fields.size() != 2) return Fail(kFieldsError);
  auto lat = ParseFloat64(fields[0]);
  auto lon = ParseFloat64(fields[1]);
  // Written so that NaN, which compares false with everything, fails too.
  if (!lat || !lon || !(*lat >= -90 && *lat <= 90) || !(*lon >= -180 && *lon <= 180))
    return Fail(kRangeError);
  return std::make_pair(*lat, *lon);
}

}  // namespace kelvra::cli
