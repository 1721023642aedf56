#include <atomic>

#include "platform/hidden_input.h"
#include "platform/wide_windows.h"

namespace kelvra::platform {
namespace {

// What the interrupt handler needs to put the console back; set only while
// a hidden read runs (one at a time).
std::atomic<HANDLE> gConsole{INVALID_HANDLE_VALUE};
std::atomic<DWORD> gSavedMode{0};

BOOL WINAPI RestoreOnBreak(DWORD) {
  HANDLE h = gConsole.load();
  if (h != INVALID_HANDLE_VALUE) SetConsoleMode(h, gSavedMode.load());
  return FALSE;  // the next handler (in the end the default) ends the process
}

// Echo off for its lifetime, line editing by the console itself.
class EchoOff {
 public:
  EchoOff(HANDLE h, DWORD mode) : handle_(h), mode_(mode) {
    gSavedMode.store(mode);
    gConsole.store(h);
    SetConsoleCtrlHandler(RestoreOnBreak, TRUE);
    SetConsoleMode(h, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT |
                          ENABLE_LINE_INPUT);
  }
  ~EchoOff() {
    SetConsoleMode(handle_, mode_);
    SetConsoleCtrlHandler(RestoreOnBreak, FALSE);
    gConsole.store(INVALID_HANDLE_VALUE);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  HANDLE handle_;
  DWORD mode_;
};

}  // namespace

Result<std::string> ReadPassword(int fd) {
  HANDLE h = HandleOf(fd);
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return Fail("not a console");
  EchoOff echoOff(h, mode);
  std::wstring line;
  for (;;) {
    wchar_t chars[256];
    DWORD n = 0;
    if (!ReadConsoleW(h, chars, 256, &n, nullptr))
      return Fail("read password: " + WindowsErrorText(GetLastError()));
    std::wstring_view got(chars, n);
    // Ctrl-Z first on a line is the console's end of input.
    if (n == 0 || (line.empty() && got.starts_with(L'\x1a'))) {
      if (line.empty()) return Fail("EOF");
      return Narrow(line);
    }
    if (size_t end = got.find_first_of(L"\r\n"); end != std::wstring_view::npos) {
      line.append(got.substr(0, end));
      return Narrow(line);
    }
    line.append(got);
  }
}

}  // namespace kelvra::platform
