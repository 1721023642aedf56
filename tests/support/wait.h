// Waiting for something another thread or process does, without guessing how
// long it takes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace kelvra::testing {

// Polls `done` until it holds; false when it still does not after `limit`
// (a bound against hanging, not a speed expectation).
bool Eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

// The calling thread's id, for ThreadIsBlocked.
pid_t CurrentThreadId();
// Whether thread `tid` of this process is asleep (waiting on a lock, a
// condition or I/O) rather than running.
bool ThreadIsBlocked(pid_t tid);

}  // namespace kelvra::testing
