// Making untrusted text harmless to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kelvra {

// `s` with every control character except line feed and tab written as a
// visible escape, so that text from elsewhere cannot move the cursor, change
// colours or retitle the window: C0 controls and DEL as \xNN (ESC as \x1b),
// C1 controls (U+0080..U+009F) as \u0085 style, and bytes that are not valid
// UTF-8 as \xNN. Invisible characters that change what the reader sees are
// escaped the same way: the bidi controls (U+202A..U+202E, U+2066..U+2069,
// U+200E, U+200F, U+061C), which reorder text, and a zero-width joiner unless
// it joins two pictographs of an emoji sequence. Line ends written CRLF or as a lone CR become line
// feeds, as the text's author meant them. Everything else, backslashes included, is kept, so
// applying it twice changes nothing.
std::string TerminalSafe(std::string_view s);

}  // namespace kelvra
