// Questions about the process's standard handles and the terminal.
#pragma once

#include <optional>

namespace kelvra::platform {

// True when `fd` is a character device (a console, a terminal, /dev/null).
// A failed query counts as false.
bool IsCharDevice(int fd);

// True when `fd` is a terminal that can be put into raw mode.
bool IsTerminal(int fd);

// True when the terminal understands cursor movement and line erasing, which
// the full-screen chat needs: not for TERM=dumb, and on POSIX not without a
// TERM either (the Windows console understands them whatever TERM says, once
// it took virtual-terminal processing: see ConsoleTakesEscapes).
bool CanMoveCursor();

struct TermSize {
  int columns = 0;
  int rows = 0;
};

// The size of the terminal behind `fd`, or nothing when it is not one or the
// size is unknown.
std::optional<TermSize> TerminalSize(int fd);

}  // namespace kelvra::platform
