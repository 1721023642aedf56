// Reading a place from a command's positional arguments.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace kelvra::cli {

// Joins `args` with commas, deletes the NUL bytes of the negative-number
// guard, splits at commas and blanks and parses latitude and longitude.
// Errors: not exactly two fields, or a field that is not a plain decimal
// number or out of -90..90 / -180..180.
Result<std::pair<double, double>> ParseLocation(const std::vector<std::string>& args);

}  // namespace kelvra::cli
