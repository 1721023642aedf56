// Small string helpers.
#pragma once

#include <string>
#include <string_view>

namespace kelvra {

// `s` without leading and trailing white space (ASCII and Unicode spaces).
std::string_view TrimSpace(std::string_view s);
// The same for an owned text, trimmed where it lies instead of copied.
std::string Trimmed(std::string s);

// Whether `s` holds a control character: C0 (line breaks, tabs, escape...),
// DEL, or C1 (U+0080 to U+009F) written in UTF-8.
bool HasControlCharacter(std::string_view s);

// `s` with every NUL byte removed.
std::string RemoveNul(std::string s);

// The longest start of `s` that is at most `maxBytes` long and does not end
// inside a UTF-8 character, for quoting outside text in messages.
std::string_view CutUtf8(std::string_view s, size_t maxBytes);

// How much of an outside text (an answer body, a token a decoder choked on)
// a message quotes.
inline constexpr size_t kQuotedTextLimit = 300;
// How much of a message a server wrote for people to read (a JSON-RPC error,
// a tool's error text) an error quotes.
inline constexpr size_t kServerMessageLimit = 2000;

}  // namespace kelvra
