// Cancellation and deadlines shared down a chain of work, in the manner of a
// request context: cancelling a context cancels every context derived from it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"

namespace kelvra {

using Clock = std::chrono::steady_clock;

// The error of a cancelled context: "context canceled".
const Error& ErrCanceled();
// The error of a context whose deadline passed: "context deadline exceeded".
const Error& ErrDeadlineExceeded();

class Context {
 public:
  // A context that is never cancelled and has no deadline.
  static Context Background();

  // A child that ends when cancelled, when `this` ends, or at its deadline.
  Context WithCancel() const;
  Context WithDeadline(Clock::time_point deadline) const;
  Context WithTimeout(Clock::duration timeout) const;

  // Ends this context and its descendants with "context canceled"; a no-op
  // once the context has ended.
  void Cancel() const;

  // The reason this context ended, or nothing while it is live.
  std::optional<Error> Err() const;
  bool Done() const { return Err().has_value(); }
  std::optional<Clock::time_point> Deadline() const;

  // Blocks until the context ends or `timeout` passes; true when it ended.
  bool WaitFor(Clock::duration timeout) const;

  // Runs `fn` once when the context is cancelled (at once if it already is).
  // A deadline does not run it: code that must notice a deadline waits with
  // WaitFor or polls Err. The returned handle unregisters `fn` when destroyed.
  class Subscription;
  [[nodiscard]] Subscription OnCancel(std::function<void()> fn) const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class Context::Subscription {
 public:
  Subscription() = default;
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription();

 private:
  friend class Context;
  Subscription(std::weak_ptr<State> state, unsigned long id) : state_(std::move(state)), id_(id) {}
  void Reset();
  std::weak_ptr<State> state_;
  unsigned long id_ = 0;
};

}  // namespace kelvra
