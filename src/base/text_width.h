// Counting text the way terminals and formatted columns see it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvra {

// Unicode code points in `s`; each byte of invalid UTF-8 counts as one.
size_t RuneCount(std::string_view s);

// Terminal columns `s` occupies: wide East Asian characters and most emoji
// take two, combining marks and other zero-width characters none, control
// characters none.
size_t DisplayWidth(std::string_view s);

// `s` followed (PadRight) or preceded (PadLeft) by blanks up to `width` code
// points; longer text is returned whole, never cut.
std::string PadRight(std::string_view s, size_t width);
std::string PadLeft(std::string_view s, size_t width);

}  // namespace kelvra
