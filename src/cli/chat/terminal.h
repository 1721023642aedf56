// Questions about the terminal that the chat front ends and sign-in share.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/stream.h"
#include "platform/console.h"

namespace kelvra::chat {

// How a terminal's size is found: by the OS handle behind a stream. Tests
// pass their own.
using SizeQuery = std::function<std::optional<platform::TermSize>(int fd)>;

// True only for a stream on an OS handle that is a terminal.
bool isTerminal(const Output& stream);
bool isTerminal(const Input& stream);

// Where the full-screen chat draws its activity (spinner, tool lines,
// notices): the error stream, unless that was sent away from the terminal,
// then the output the chat runs on.
Output& activityOutput(Output& err, Output& out);

// The terminal's width in columns, or 80 when `out` is not a terminal or its
// size cannot be read.
int termWidth(const Output& out, const SizeQuery& size = platform::TerminalSize);

// The header layout for the terminal behind `out`: 2 (mascot beside the text)
// from 108 columns and 30 rows, else 1 (mascot above) from 60 columns and 38
// rows, else 0 (no mascot); 0 as well when the size is unknown.
int termLayout(const Output& out, const SizeQuery& size = platform::TerminalSize);

// `address` without a leading "https://", then without a leading "http://",
// cut before the first "/" and without any user name and password; a port
// stays.
std::string hostOf(std::string_view address);

}  // namespace kelvra::chat
