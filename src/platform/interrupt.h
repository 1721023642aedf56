// Turning an interrupt (Ctrl-C) into the cancellation of one piece of work.
#pragma once

#include "base/context.h"

namespace kelvra::platform {

// While alive, the first interrupt cancels `ctx` instead of ending the
// process, and a second one ends it at once; the previous handling is
// restored when the hook goes away. One hook at a time.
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
