// Waiting for something another thread or process does, without guessing how
// long it takes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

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

// Holds server handlers until opened (at most 30 s, so a failing test ends).
class Gate {
 public:
  void Arrive() {
    std::unique_lock lock(mu_);
    arrived_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
  }
  // Waits (at most 30 s) until a handler has arrived.
  void AwaitArrival() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_; });
  }
  void Open() {
    std::scoped_lock lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool arrived_ = false, open_ = false;
};

}  // namespace kelvra::testing
