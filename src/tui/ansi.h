// Measuring and cutting styled text: escape sequences take no columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvra::tui {

// The columns `s` occupies on a terminal, escape sequences not counted.
size_t VisibleWidth(std::string_view s);

// `s` cut to at most `width` columns; the escape sequences after the cut are
// kept (so styles are still switched off), the text is not. A wide character
// that would straddle the edge is left out.
std::string Truncate(std::string_view s, size_t width);

}  // namespace kelvra::tui
