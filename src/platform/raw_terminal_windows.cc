#include <atomic>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "platform/console_keys_windows.h"
#include "platform/raw_terminal.h"
#include "platform/wide_windows.h"

namespace kelvra::platform {
namespace {

constexpr char kEnterModes[] = "\x1b[?25l\x1b[?2004h";  // hide cursor, bracketed paste on
constexpr char kLeaveModes[] = "\x1b[?2004l\x1b[?25h";

// What the exit hook and the console handler need to undo raw mode.
HANDLE gIn = INVALID_HANDLE_VALUE;
HANDLE gOut = INVALID_HANDLE_VALUE;
DWORD gSavedIn = 0;
DWORD gSavedOut = 0;
std::atomic<bool> gActive{false};
// Set by the console handler: the Ctrl-Cs waiting to be delivered as keys.
HANDLE gCtrlC = nullptr;
std::atomic<int> gCtrlCPending{0};

void WriteRaw(HANDLE h, const char* text, size_t size) {
  DWORD n = 0;
  WriteFile(h, text, static_cast<DWORD>(size), &n, nullptr);
}

void RestoreModes() {
  if (!gActive.exchange(false)) return;
  SetConsoleMode(gIn, gSavedIn);
  WriteRaw(gOut, kLeaveModes, sizeof kLeaveModes - 1);
  SetConsoleMode(gOut, gSavedOut);
}

// Ctrl-C reaches the handler, not the input, when the console still filters
// it (Wine does so even with processed input off): it is handed on as the
// key. Closing the console ends the process after the terminal is restored.
BOOL WINAPI OnConsoleEvent(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
    ++gCtrlCPending;
    SetEvent(gCtrlC);
    return TRUE;
  }
  RestoreModes();
  return FALSE;
}

// A crash or an abort ends the process without the exit hook: the console is
// put back first, then the earlier filter or the system's own handling and
// the abort take their course.
LPTOP_LEVEL_EXCEPTION_FILTER gPreviousFilter = nullptr;
void (*gPreviousAbort)(int) = SIG_DFL;

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
  RestoreModes();
  return gPreviousFilter != nullptr ? gPreviousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int) {
  RestoreModes();
}

class ConsoleRawTerminal : public RawTerminal {
 public:
  ConsoleRawTerminal(HANDLE in, HANDLE out) : in_(in), out_(out) {}
  ~ConsoleRawTerminal() override;

  Result<void> Start();
  Result<TerminalEvent> Wait(std::chrono::milliseconds timeout) override;
  TermSize Size() override;
  void Wake() override { SetEvent(wake_); }
  void Suspend() override {}  // no job control

 private:
  // Reads the waiting records: the bytes of their keys, or a size change.
  Result<std::optional<TerminalEvent>> ReadRecords();
  // Reads what is already queued without waiting: the bytes of its keys.
  Result<std::string> ReadQueuedKeys();
  // The bytes of a batch of records; a size change among them is kept for
  // the next wait.
  std::string Translate(const INPUT_RECORD* records, DWORD count);

  HANDLE in_;
  HANDLE out_;
  HANDLE wake_ = nullptr;
  bool started_ = false;
  bool resizePending_ = false;
  ConsoleKeyTranslator keys_;
};

Result<void> ConsoleRawTerminal::Start() {
  DWORD inMode = 0, outMode = 0;
  if (!GetConsoleMode(in_, &inMode) || !GetConsoleMode(out_, &outMode))
    return Fail("raw terminal: not a console");
  gCtrlC = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (gCtrlC == nullptr || wake_ == nullptr)
    return Fail("raw terminal: " + WindowsErrorText(GetLastError()));
  gIn = in_;
  gOut = out_;
  gSavedIn = inMode;
  gSavedOut = outMode;
  static const bool atExitRegistered = std::atexit(RestoreModes) == 0;
  (void)atExitRegistered;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  gPreviousFilter = SetUnhandledExceptionFilter(OnCrash);
  gPreviousAbort = std::signal(SIGABRT, OnAbort);
  started_ = true;
  gActive = true;
  // Key by key, no echo; Ctrl-C as a key; size changes as records.
  DWORD raw = (inMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                            ENABLE_PROCESSED_INPUT | ENABLE_QUICK_EDIT_MODE)) |
              ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
  if (!SetConsoleMode(in_, raw)) return Fail("raw terminal: " + WindowsErrorText(GetLastError()));
  SetConsoleMode(out_, outMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  WriteRaw(out_, kEnterModes, sizeof kEnterModes - 1);
  return {};
}

ConsoleRawTerminal::~ConsoleRawTerminal() {
  if (started_) {
    RestoreModes();
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    SetUnhandledExceptionFilter(gPreviousFilter);
    std::signal(SIGABRT, gPreviousAbort);
  }
  if (gCtrlC != nullptr) CloseHandle(gCtrlC);
  gCtrlC = nullptr;
  if (wake_ != nullptr) CloseHandle(wake_);
}

TermSize ConsoleRawTerminal::Size() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out_, &info)) return TermSize{80, 24};
  return TermSize{info.srWindow.Right - info.srWindow.Left + 1,
                  info.srWindow.Bottom - info.srWindow.Top + 1};
}

std::string ConsoleRawTerminal::Translate(const INPUT_RECORD* records, DWORD count) {
  std::string bytes;
  for (DWORD i = 0; i < count; ++i) {
    if (records[i].EventType == KEY_EVENT) bytes += keys_.Translate(records[i].Event.KeyEvent);
    if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) resizePending_ = true;
  }
  return bytes;
}

Result<std::string> ConsoleRawTerminal::ReadQueuedKeys() {
  std::string bytes;
  DWORD queued = 0;
  while (GetNumberOfConsoleInputEvents(in_, &queued) && queued > 0) {
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!ReadConsoleInputW(in_, records, 64, &n))
      return Fail("read terminal: " + WindowsErrorText(GetLastError()));
    bytes += Translate(records, n);
  }
  return bytes;
}

Result<std::optional<TerminalEvent>> ConsoleRawTerminal::ReadRecords() {
  INPUT_RECORD records[64];
  DWORD n = 0;
  if (!ReadConsoleInputW(in_, records, 64, &n))
    return Fail("read terminal: " + WindowsErrorText(GetLastError()));
  std::string bytes = Translate(records, n);
  // Keys first; a size change in the same batch follows on the next wait.
  if (!bytes.empty())
    return std::optional<TerminalEvent>(
        TerminalEvent{TerminalEvent::Kind::kInput, std::move(bytes), {}});
  return std::optional<TerminalEvent>();
}

Result<TerminalEvent> ConsoleRawTerminal::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (int pressed = gCtrlCPending.exchange(0); pressed > 0) {
      // The handler runs as soon as Ctrl-C is pressed, ahead of the keys
      // typed before it that still wait in the queue: they go first.
      auto before = ReadQueuedKeys();
      if (!before) return Fail(before.error());
      return TerminalEvent{TerminalEvent::Kind::kInput,
                           *before + std::string(static_cast<size_t>(pressed), '\x03'),
                           {}};
    }
    if (std::exchange(resizePending_, false))
      return TerminalEvent{TerminalEvent::Kind::kResize, {}, Size()};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    HANDLE waitOn[3] = {gCtrlC, wake_, in_};
    DWORD got = WaitForMultipleObjects(3, waitOn, FALSE,
                                       static_cast<DWORD>(std::max<long long>(0, left.count())));
    if (got == WAIT_TIMEOUT || got == WAIT_OBJECT_0 + 1) return TerminalEvent{};
    if (got == WAIT_OBJECT_0) continue;
    if (got != WAIT_OBJECT_0 + 2)
      return Fail("wait for terminal: " + WindowsErrorText(GetLastError()));
    auto event = ReadRecords();
    if (!event) return Fail(event.error());
    if (*event) return std::move(**event);
  }
}

}  // namespace

Result<std::unique_ptr<RawTerminal>> OpenRawTerminal(int inFd, int outFd) {
  auto term = std::make_unique<ConsoleRawTerminal>(HandleOf(inFd), HandleOf(outFd));
  if (auto started = term->Start(); !started) return Fail(started.error());
  return std::unique_ptr<RawTerminal>(std::move(term));
}

}  // namespace kelvra::platform
