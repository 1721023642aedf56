// Turning an interrupt (Ctrl-C) into the cancellation of one piece of work.
#pragma once

#include "base/context.h"

namespace kelvra::platform {

// While alive, an interrupt cancels `ctx` instead of ending the process; the
// previous handling is restored when it goes away. One hook at a time.
class InterruptHook {
 public:
  explicit InterruptHook(Context ctx);
  ~InterruptHook();
  InterruptHook(const InterruptHook&) = delete;
  InterruptHook& operator=(const InterruptHook&) = delete;

 private:
  struct State;
  State* state_;
};

}  // namespace kelvra::platform
