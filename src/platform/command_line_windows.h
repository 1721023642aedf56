// How one argument is written into a Windows command line.
#pragma once

#include <string>

namespace kelvra::platform {

// `arg` quoted so the standard command-line parser (CommandLineToArgvW, the
// C runtime's) reads it back unchanged: quotes when it is empty or holds
// blanks or quotes, backslashes doubled only before a quote.
std::wstring QuoteWindowsArgument(const std::wstring& arg);

}  // namespace kelvra::platform
