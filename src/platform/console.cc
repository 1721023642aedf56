/*
 * Answers each question about a descriptor with a fresh system query, in a Windows or a POSIX form
 * chosen at compile time. Nothing is kept between calls, and a failed query reads as "no" or as no
 * size.
 */
#include "platform/console.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace kelvra::platform {

#ifdef _WIN32

bool IsCharDevice(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
}

bool IsTerminal(int fd) {
  DWORD mode = 0;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  // GetConsoleMode succeeds for console handles only, so NUL, though a character device, is no
  // terminal.
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

std::optional<TermSize> TerminalSize(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info)) return std::nullopt;
  // The window's edges are inclusive: Left 0 and Right 79 make 80 columns.
  return TermSize{info.srWindow.Right - info.srWindow.Left + 1,
                  info.srWindow.Bottom - info.srWindow.Top + 1};
}

#else

bool IsCharDevice(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

bool IsTerminal(int fd) {
  struct termios t {};
  return tcgetattr(fd, &t) == 0;
}

std::optional<TermSize> TerminalSize(int fd) {
  struct winsize ws {};
  // A terminal that was never told its size reports 0 columns, which counts as unknown.
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
  return TermSize{ws.ws_col, ws.ws_row};
}

#endif

}  // namespace kelvra::platform
