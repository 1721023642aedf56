// The process's standard handles as the program's byte streams, and what the
// console needs at start.
#pragma once

#include <memory>
#include <string>

#include "base/stream.h"

namespace kelvra::platform {

inline constexpr int kStdin = 0;
inline constexpr int kStdout = 1;
inline constexpr int kStderr = 2;

// The stream's name in a failure's text.
inline std::string StreamName(int fd) {
  if (fd == kStdout) return "/dev/stdout";
  if (fd == kStderr) return "/dev/stderr";
  return "/dev/fd/" + std::to_string(fd);
}

// Writes UTF-8 text to descriptor `fd`, retrying short writes. A Windows
// console is given the text as UTF-16, so it shows the characters rather
// than code-page bytes; pipes and files get the bytes unchanged (a line
// feed stays a line feed). A failure's text names the stream as the system
// does: "write /dev/stdout: no space left on device".
std::shared_ptr<Output> FdOutput(int fd);
// Reads descriptor `fd` one byte at a time, so nothing past what a caller
// asked for is consumed. Text typed at a Windows console arrives as UTF-8
// with line feeds for line ends.
std::shared_ptr<Input> FdInput(int fd);

// While alive, the process's consoles take UTF-8 text with terminal escape
// sequences (on Windows: virtual-terminal processing on for the output
// consoles) unless ConsoleTakesEscapes says otherwise; their earlier modes
// are restored when it goes away. One, made at process start.
//
// Test seam: on Windows, KELVRA_TEST_REFUSE_VT set in the environment makes
// the switch to virtual-terminal processing fail, as it does on consoles
// older than Windows 10 1511 or with the legacy console chosen.
class ConsoleSetup {
 public:
  ConsoleSetup();
  ~ConsoleSetup();  // NOLINT(performance-trivially-destructible): not trivial on Windows
  ConsoleSetup(const ConsoleSetup&) = delete;
  ConsoleSetup& operator=(const ConsoleSetup&) = delete;
};

// False when the latest ConsoleSetup found an output console that refused
// virtual-terminal processing: no escape sequence may be written then, as
// such a console would show it as text. Always true on POSIX.
bool ConsoleTakesEscapes();

}  // namespace kelvra::platform
