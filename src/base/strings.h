// Small string helpers.
#pragma once

#include <string>
#include <string_view>

namespace kelvra {

// `s` without leading and trailing white space (ASCII and Unicode spaces).
std::string_view TrimSpace(std::string_view s);

// Whether `s` holds a control character: C0 (line breaks, tabs, escape...),
// DEL, or C1 (U+0080 to U+009F) written in UTF-8.
bool HasControlCharacter(std::string_view s);

// `s` with every NUL byte removed.
std::string RemoveNul(std::string s);

}  // namespace kelvra
