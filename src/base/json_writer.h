// The one JSON writer for everything the program prints or sends: members in
// ascending name order, HTML-sensitive characters escaped, numbers in their
// shortest exact form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace kelvra {

using Json = nlohmann::json;

enum class JsonStyle {
  Compact,   // no white space at all
  Indented,  // two blanks per level, one member or element per line
};

// Writes `value`. Fails only for numbers JSON cannot hold (NaN, infinities).
// Strings are written with <, >, &, U+2028 and U+2029 as \u escapes, control
// characters escaped, and invalid UTF-8 bytes replaced by U+FFFD.
Result<std::string> WriteJson(const Json& value, JsonStyle style);

// Shortest text that reads back as `value`: whole values have no decimal
// point (7.0 gives "7"), and values below 1e-6 or from 1e21 on use an
// exponent ("1e+21", "1e-7"). Fails for NaN and infinities.
Result<std::string> FormatJsonNumber(double value);

// Parses `text` as JSON: the one way in for JSON from outside (the service,
// models, settings). Duplicate members keep the last value; an escape naming
// half a surrogate pair without the other half reads as U+FFFD. Nesting deeper
// than 512 arrays and objects is refused ("invalid JSON: nested deeper than
// 512 levels"), so no walk over a parsed value can exhaust the stack; other
// errors quote at most a few hundred bytes of the text.
Result<Json> ParseJson(std::string_view text);
// The same, consuming `text`: long strings are decoded from it in place of
// the parser's own buffering, so a text holding one string of N bytes
// peaks near 2N while it is read rather than 4N; the text is gone when this
// returns.
Result<Json> ParseJsonConsuming(std::string&& text);

// The UTF-16 code unit of the escape "\uXXXX" starting at text[i], or
// nothing when no such escape starts there.
std::optional<unsigned> JsonUnicodeEscapeAt(std::string_view text, size_t i);

// The character a two-byte JSON escape (\", \\, \/, \b, \f, \n, \r, \t)
// stands for, given the character after the backslash; 0 for none.
char JsonShortEscape(char c);

// The UTF-8 bytes of code point `cp` (at most U+10FFFF).
std::string Utf8Encode(unsigned cp);

}  // namespace kelvra
