/*
 * Asks the kernel about a descriptor afresh on each call, while cursor movement is judged from
 * TERM alone, without looking at any descriptor.
 */
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/environment.h"

namespace kelvra::platform {

bool IsCharDevice(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

bool CanMoveCursor() {
  const std::optional<std::string> term = GetEnv("TERM");
  return term && !term->empty() && *term != "dumb";
}

bool IsTerminal(int fd) {
  struct termios t {};
  return tcgetattr(fd, &t) == 0;
}

std::optional<TermSize> TerminalSize(int fd) {
  struct winsize ws {};
  // The call can succeed and still give 0 columns, which counts as unknown.
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
  return TermSize{ws.ws_col, ws.ws_row};
}

}  // namespace kelvra::platform
