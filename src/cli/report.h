// Turning members of a result envelope into report text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/json_writer.h"

namespace kelvra::cli {

// The figure text of `value`; null stands for an absent member. Absent and
// null give "–"; whole numbers within the 64-bit integer range their integer
// ("7", and "0" for -0.0); other numbers one decimal, rounded to nearest on
// the exact binary value with ties to even ("2.2" for 2.25); strings
// themselves; booleans "true"/"false"; arrays and objects their compact JSON.
// Text is terminal-safe (see TerminalSafe).
std::string num(const Json* value);
inline std::string num(const Json& value) {
  return num(&value);
}

// The plain text of a value where a word is expected (dates, labels, credit
// lines): like `num`, except that numbers keep their shortest exact form
// ("20250301", "0.25") instead of being rounded to one decimal.
std::string textForm(const Json* value);
inline std::string textForm(const Json& value) {
  return textForm(&value);
}

// `value` in fixed-point with `decimals` decimals, rounded to nearest on the
// exact binary value with ties to even, as printf's %.Nf in the "C" locale
// (the decimal point is "." whatever the process locale).
std::string fixed(double value, int decimals);

// The member at `path` below `root`, following objects only; null when a step
// is missing or `root` or an intermediate value is not an object.
const Json* member(const Json& root, std::initializer_list<std::string_view> path);

}  // namespace kelvra::cli
