// Reading a place from a command's positional arguments.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace kelvra::cli {

// Joins `args` with commas, deletes the NUL bytes of the negative-number
// guard, splits at commas and blanks and parses latitude and longitude.
// Errors: not exactly two fields, or a field that is not a number or out of
// -90..90 / -180..180 (NaN included).
Result<std::pair<double, double>> ParseLocation(const std::vector<std::string>& args);

// Parses `text` as Go's strconv.ParseFloat(text, 64) does: optional sign,
// decimal or hexadecimal (0x…p…) digits with underscores between digits,
// "inf", "infinity" and "nan" in any case; the whole text must be the number.
// Fails on bad syntax and on magnitudes beyond the 64-bit range.
Result<double> ParseFloat64(std::string_view text);

}  // namespace kelvra::cli
