#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/std_streams.h"
#include "platform/wide_windows.h"

namespace kelvra::platform {
namespace {

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// Where the last whole UTF-8 character of `text` ends: a character cut at
// the end waits for the rest, which the next write brings.
size_t WholeCharsEnd(std::string_view text) {
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back && byte < 0xF8 ? text.size() - back : text.size();
  }
  return text.size();
}

// The reason a write failed, or ERROR_SUCCESS after all of `text`.
DWORD WriteAllBytes(HANDLE h, std::string_view text) {
  while (!text.empty()) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1 << 20));
    if (!WriteFile(h, text.data(), chunk, &n, nullptr)) return GetLastError();
    if (n == 0) return ERROR_WRITE_FAULT;
    text.remove_prefix(n);
  }
  return ERROR_SUCCESS;
}

DWORD WriteAllWide(HANDLE h, std::wstring_view text) {
  while (!text.empty()) {
    size_t chunk = std::min<size_t>(text.size(), 8192);
    // Never split a surrogate pair between two calls.
    if (chunk < text.size() && text[chunk - 1] >= 0xD800 && text[chunk - 1] <= 0xDBFF) --chunk;
    DWORD n = 0;
    if (!WriteConsoleW(h, text.data(), static_cast<DWORD>(chunk), &n, nullptr))
      return GetLastError();
    if (n == 0) return ERROR_WRITE_FAULT;
    text.remove_prefix(n);
  }
  return ERROR_SUCCESS;
}

class HandleOutput : public Output {
 public:
  explicit HandleOutput(int fd) : fd_(fd), handle_(HandleOf(fd)), console_(IsConsole(handle_)) {}

  void Write(std::string_view text) override {
    std::scoped_lock lock(mu_);  // the spinner writes from its own thread
    if (!status_) return;
    DWORD failure = ERROR_SUCCESS;
    if (!console_) {
      failure = WriteAllBytes(handle_, text);
    } else {
      pending_.append(text);
      const size_t end = WholeCharsEnd(pending_);
      failure = WriteAllWide(handle_, Widen(std::string_view(pending_).substr(0, end)));
      pending_.erase(0, end);
    }
    if (failure != ERROR_SUCCESS)
      status_ = Fail("write " + StreamName(fd_) + ": " + WindowsErrorText(failure));
  }
  Result<void> Status() const override {
    std::scoped_lock lock(mu_);
    return status_;
  }
  int Fd() const override { return fd_; }

 private:
  int fd_;
  HANDLE handle_;
  bool console_;
  mutable std::mutex mu_;
  std::string pending_;
  Result<void> status_;
};

class HandleInput : public Input {
 public:
  explicit HandleInput(int fd) : fd_(fd), handle_(HandleOf(fd)), console_(IsConsole(handle_)) {}

  Result<std::optional<char>> ReadByte() override {
    if (!console_) return ReadFileByte();
    while (next_ >= queued_.size()) {
      auto more = ReadConsoleChars();
      if (!more) return Fail(more.error());
      if (!*more) return std::optional<char>();
    }
    return std::optional<char>(queued_[next_++]);
  }
  int Fd() const override { return fd_; }

 private:
  Result<std::optional<char>> ReadFileByte() {
    char c = 0;
    DWORD n = 0;
    if (ReadFile(handle_, &c, 1, &n, nullptr)) {
      if (n == 1) return std::optional<char>(c);
      return std::optional<char>();
    }
    // The writer closing its end of a pipe is the end of input.
    if (GetLastError() == ERROR_BROKEN_PIPE) return std::optional<char>();
    return Fail("read standard input: " + WindowsErrorText(GetLastError()));
  }

  // One typed character (both halves of a surrogate pair) into the queue as
  // UTF-8; false at the end of input (Ctrl-Z first on a line).
  Result<bool> ReadConsoleChars() {
    wchar_t chars[2] = {};
    DWORD n = 0;
    if (!ReadConsoleW(handle_, chars, 1, &n, nullptr))
      return Fail("read standard input: " + WindowsErrorText(GetLastError()));
    if (n == 0 || (chars[0] == 0x1A && atLineStart_)) return false;
    if (chars[0] >= 0xD800 && chars[0] <= 0xDBFF &&
        ReadConsoleW(handle_, chars + 1, 1, &n, nullptr))
      n = 2;
    else
      n = 1;
    queued_.clear();
    next_ = 0;
    if (chars[0] == L'\r') return true;  // the console ends a line with CR LF
    atLineStart_ = chars[0] == L'\n';
    queued_ = Narrow(std::wstring_view(chars, n));
    return true;
  }

  int fd_;
  HANDLE handle_;
  bool console_;
  std::string queued_;
  size_t next_ = 0;
  bool atLineStart_ = true;
};

}  // namespace

std::shared_ptr<Output> FdOutput(int fd) {
  return std::make_shared<HandleOutput>(fd);
}
std::shared_ptr<Input> FdInput(int fd) {
  return std::make_shared<HandleInput>(fd);
}

namespace {

struct SavedMode {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD mode = 0;
};
SavedMode gSaved[2];
std::atomic<bool> gTakesEscapes{true};

// Consoles older than Windows 10 1511, and the legacy console, refuse the
// flag and keep their mode; KELVRA_TEST_REFUSE_VT plays one for tests.
bool TurnOnVirtualTerminal(HANDLE h, DWORD mode) {
  if (GetEnv("KELVRA_TEST_REFUSE_VT")) return false;
  const DWORD wanted = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  return SetConsoleMode(h, wanted) != 0;
}

void RestoreModes() {
  for (const SavedMode& saved : gSaved) {
    if (saved.handle != INVALID_HANDLE_VALUE) SetConsoleMode(saved.handle, saved.mode);
  }
}

// Called last of all handlers: an interrupt nobody else took ends the
// process, so the console gets its modes back first.
BOOL WINAPI RestoreBeforeEnd(DWORD) {
  RestoreModes();
  return FALSE;
}

}  // namespace

ConsoleSetup::ConsoleSetup() {
  const DWORD handles[] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  bool takesEscapes = true;
  for (size_t i = 0; i < 2; ++i) {
    HANDLE h = GetStdHandle(handles[i]);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || h == nullptr || !GetConsoleMode(h, &mode)) continue;
    gSaved[i] = {h, mode};
    takesEscapes = TurnOnVirtualTerminal(h, mode) && takesEscapes;
  }
  gTakesEscapes = takesEscapes;
  SetConsoleCtrlHandler(RestoreBeforeEnd, TRUE);
}

ConsoleSetup::~ConsoleSetup() {
  SetConsoleCtrlHandler(RestoreBeforeEnd, FALSE);
  RestoreModes();
}

bool ConsoleTakesEscapes() {
  return gTakesEscapes;
}

}  // namespace kelvra::platform
