#include <algorithm>
#include <chrono>

#include "platform/wait_input.h"
#include "platform/wide_windows.h"

namespace kelvra::platform {
namespace {

// Milliseconds a wait may sleep before the context's deadline needs a look;
// pipes, which cannot be waited on, are looked at every `step` at most.
DWORD WaitTimeout(const Context& ctx, DWORD step) {
  auto deadline = ctx.Deadline();
  if (!deadline) return step;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 0, step));
}

// Whether the console's queue holds a key press; the other records (focus,
// mouse, window size) are taken off it, since a line read would wait past
// them.
bool KeyPressQueued(HANDLE console) {
  INPUT_RECORD record;
  DWORD n = 0;
  while (PeekConsoleInputW(console, &record, 1, &n) && n == 1) {
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return true;
    if (!ReadConsoleInputW(console, &record, 1, &n)) return true;  // the read will say why
  }
  return false;
}

bool WaitForConsole(HANDLE console, const Context& ctx) {
  HANDLE woken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (woken == nullptr) return !ctx.Done();
  bool ready = false;
  {
    auto subscription = ctx.OnCancel([woken] { SetEvent(woken); });
    const HANDLE handles[] = {console, woken};
    while (!ctx.Done()) {
      DWORD got = WaitForMultipleObjects(2, handles, FALSE, WaitTimeout(ctx, INFINITE));
      if (got == WAIT_OBJECT_0 && KeyPressQueued(console)) {
        ready = true;
        break;
      }
      if (got == WAIT_FAILED) {
        ready = true;  // the read will say what is wrong
        break;
      }
    }
  }
  CloseHandle(woken);
  return ready;
}

bool WaitForPipe(HANDLE pipe, const Context& ctx) {
  while (!ctx.Done()) {
    DWORD available = 0;
    // A failure is the writer gone or a broken pipe: the read reports it.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available > 0)
      return true;
    if (ctx.WaitFor(std::chrono::milliseconds(WaitTimeout(ctx, 20)))) break;
  }
  return false;
}

}  // namespace

bool WaitForInput(int fd, const Context& ctx) {
  if (ctx.Done()) return false;
  HANDLE h = HandleOf(fd);
  DWORD mode = 0;
  if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) return WaitForConsole(h, ctx);
  if (h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_PIPE) return WaitForPipe(h, ctx);
  return true;  // files and devices answer a read at once
}

}  // namespace kelvra::platform
