/*
 * Turns a descriptor into its console handle and queries that on each call; cursor movement
 * depends on TERM and on the console taking escapes.
 */
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/std_streams.h"
#include "platform/wide_windows.h"

namespace kelvra::platform {

bool IsCharDevice(int fd) {
  HANDLE h = HandleOf(fd);
  return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
}

bool CanMoveCursor() {
  // An unset TERM also differs from "dumb", so the console then decides.
  return GetEnv("TERM") != "dumb" && ConsoleTakesEscapes();
}

bool IsTerminal(int fd) {
  DWORD mode = 0;
  HANDLE h = HandleOf(fd);
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

std::optional<TermSize> TerminalSize(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info)) return std::nullopt;
  // Measures the visible window, not the scrollback; both edges count, so Top 0 and Bottom 24 give
  // 25 rows.
  return TermSize{info.srWindow.Right - info.srWindow.Left + 1,
                  info.srWindow.Bottom - info.srWindow.Top + 1};
}

}  // namespace kelvra::platform
