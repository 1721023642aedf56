#include "cli/location.h"

#include <locale.h>
#include <cstdlib>
#include <optional>

#include "base/strings.h"

namespace kelvra::cli {
namespace {

constexpr char kFieldsError[] =
    "give a location as \"latitude,longitude\", for example -33.87,151.21";
constexpr char kRangeError[] = "latitude must be -90..90 and longitude -180..180";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Whether all of `s` is a plain decimal number: an optional sign, digits with
// an optional fraction (at least one digit in all), an optional exponent. Hex
// floats, digit separators, "inf" and "nan" are not places.
bool IsPlainDecimal(std::string_view s) {
  size_t i = 0;
  auto skipDigits = [&] {
    size_t from = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i - from;
  };
  auto skipSign = [&] { i += i < s.size() && (s[i] == '+' || s[i] == '-'); };
  skipSign();
  size_t mantissa = skipDigits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += skipDigits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    skipSign();
    if (skipDigits() == 0) return false;
  }
  return i == s.size();
}

// The number a field spells, or nothing when it is not a plain decimal
// number. Too large a magnitude gives infinity, too small one zero.
std::optional<double> ParseDecimal(const std::string& field) {
  if (!IsPlainDecimal(field)) return std::nullopt;
  // The "C" locale keeps "." the decimal point whatever locale the program
  // runs in.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(field.c_str(), nullptr, cLocale);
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

Result<std::pair<double, double>> ParseLocation(const std::vector<std::string>& args) {
  std::string joined;
  for (size_t i = 0; i < args.size(); ++i) joined += (i ? "," : "") + args[i];
  auto fields = Fields(RemoveNul(std::move(joined)));
  if (fields.size() != 2) return Fail(kFieldsError);
  auto lat = ParseDecimal(fields[0]);
  auto lon = ParseDecimal(fields[1]);
  if (!lat || !lon || *lat < -90 || *lat > 90 || *lon < -180 || *lon > 180)
    return Fail(kRangeError);
  return std::make_pair(*lat, *lon);
}

}  // namespace kelvra::cli
