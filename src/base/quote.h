// Text quoting helpers.
#pragma once

#include <string>
#include <string_view>

namespace kelvra {

// `s` as a double-quoted string with backslash escapes: \" and \\, the C
// escapes \a \b \f \n \r \t \v, other control characters and invalid bytes as
// \xNN, and non-printable characters as \uNNNN or \UNNNNNNNN. Printable
// Unicode stays as it is.
std::string Quote(std::string_view s);

// `c` as a single-quoted character literal, e.g. 'x' or '\x00'.
std::string QuoteChar(char c);

// The operating system's text for `errnum`, starting in lower case
// ("no such file or directory").
std::string ErrnoText(int errnum);

}  // namespace kelvra
