// Small string helpers.
#pragma once

#include <string>
#include <string_view>

namespace kelvra {

// `s` without leading and trailing white space (ASCII and Unicode spaces).
std::string_view TrimSpace(std::string_view s);

// `s` with every NUL byte removed.
std::string RemoveNul(std::string s);

}  // namespace kelvra
