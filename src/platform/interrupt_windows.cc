#include <mutex>

#include "platform/interrupt.h"
#include "platform/wide_windows.h"

namespace kelvra::platform {
namespace {

// The system calls the handler on a thread of its own, which may still run
// while the hook goes away: the lock keeps the context alive until the
// handler is done with it.
std::mutex gMu;
Context* gTarget = nullptr;

BOOL WINAPI OnBreak(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
      std::lock_guard lock(gMu);
      if (gTarget == nullptr) return FALSE;
      gTarget->Cancel();
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

struct InterruptHook::State {
  Context ctx;
};

InterruptHook::InterruptHook(Context ctx) : state_(new State{std::move(ctx)}) {
  {
    std::lock_guard lock(gMu);
    gTarget = &state_->ctx;
  }
  SetConsoleCtrlHandler(OnBreak, TRUE);
}

InterruptHook::~InterruptHook() {
  SetConsoleCtrlHandler(OnBreak, FALSE);
  {
    std::lock_guard lock(gMu);
    gTarget = nullptr;
  }
  delete state_;
}

}  // namespace kelvra::platform
