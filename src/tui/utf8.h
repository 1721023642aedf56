// Splitting UTF-8 text into characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::tui {

// The length of the UTF-8 character that starts with `lead`, or 0 when
// `lead` cannot start one (ASCII gives 1).
size_t Utf8Length(unsigned char lead);

// The code point of one complete character, or -1 when it is not well-formed
// UTF-8 (overlong forms and surrogates included).
long CodePoint(std::string_view c);

// U+FFFD, shown in place of bytes that are not UTF-8.
inline constexpr std::string_view kReplacement = "\xef\xbf\xbd";

// The character at the start of `s` (not empty): its length in bytes and its
// code point. A broken character has code point -1 and a length that covers
// its lead byte and the continuation bytes after it, so it counts once. A
// character cut off by the end of `s` has length 0.
struct Utf8Char {
  size_t length;
  long cp;
};
Utf8Char FirstChar(std::string_view s);

// True for code points that draw nothing and may move the cursor: C0, DEL
// and C1 controls.
bool IsControl(long cp);

// `text` as characters fit to insert into a one-line field: each line break
// (CR LF, CR or LF) and tab becomes one blank, other control characters are
// dropped, and each broken or cut-off character becomes U+FFFD.
std::vector<std::string> LineRunes(std::string_view text);

}  // namespace kelvra::tui
