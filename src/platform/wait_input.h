// Waiting for input that a cancellation can interrupt.
#pragma once

#include "base/context.h"

namespace kelvra::platform {

// Blocks until `fd` has something to read (or has reached its end or failed,
// which the read then reports) or `ctx` ends. True when there is something to
// read; false when `ctx` ended first.
bool WaitForInput(int fd, const Context& ctx);

}  // namespace kelvra::platform
