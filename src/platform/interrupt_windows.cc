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
int gBreaks = 0;

// Only the first break is taken: a later one goes on to the default handler,
// which ends the process. A closing console is left to the handlers that put
// the console back: the process ends when any handler returns.
BOOL WINAPI OnBreak(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: {
      std::scoped_lock lock(gMu);
      if (gTarget == nullptr || ++gBreaks > 1) return FALSE;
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
    std::scoped_lock lock(gMu);
    gTarget = &state_->ctx;
    gBreaks = 0;
  }
  SetConsoleCtrlHandler(OnBreak, TRUE);
}

InterruptHook::~InterruptHook() {
  SetConsoleCtrlHandler(OnBreak, FALSE);
  {
    std::scoped_lock lock(gMu);
    gTarget = nullptr;
  }
  delete state_;
}

}  // namespace kelvra::platform
