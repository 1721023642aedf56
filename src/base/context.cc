/*
 * Implements a tree of contexts that carry cancellation and deadlines. A child owns its parent's
 * state, while the parent refers to its children only weakly and so does not keep them alive.
 * Cancel pushes the error down through End, which wakes waiters and runs callbacks. A deadline has
 * no timer: Check records it when somebody asks through Err, which climbs the chain until it finds
 * an error. Each state's mutex guards its error, children and callbacks.
 */
#include "base/context.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvra {

const Error& ErrCanceled() {
  static const Error err("context canceled");
  return err;
}

const Error& ErrDeadlineExceeded() {
  static const Error err("context deadline exceeded");
  return err;
}

struct Context::State {
  std::shared_ptr<State> parent;
  std::optional<Clock::time_point> deadline;  // already the earliest along the chain
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Error> err;
  std::vector<std::weak_ptr<State>> children;
  std::vector<std::pair<unsigned long, std::function<void()>>> callbacks;
  // Starts at 1 because an id of 0 marks an empty Subscription.
  unsigned long nextId = 1;
  // The thread running the callbacks End took, while it runs them.
  std::thread::id runner;

  // Ends this state with `reason` and returns the callbacks to run, outside
  // the lock; children are ended the same way.
  void End(const Error& reason) {
    // Callbacks and children are swapped out under the lock and handled without it: a callback
    // that asks this context for Err would otherwise lock mu twice.
    std::vector<std::weak_ptr<State>> kids;
    std::vector<std::pair<unsigned long, std::function<void()>>> fns;
    {
      std::scoped_lock lock(mu);
      if (err) return;
      err = reason;
      kids.swap(children);
      fns.swap(callbacks);
      runner = std::this_thread::get_id();
    }
    cv.notify_all();
    for (auto& [id, fn] : fns) fn();
    {
      std::scoped_lock lock(mu);
      runner = {};
    }
    // The second wake-up is for a Reset that waits for runner to be cleared.
    cv.notify_all();
    for (auto& weak : kids) {
      if (auto kid = weak.lock()) kid->End(reason);
    }
  }

  std::optional<Error> Check() {
    std::scoped_lock lock(mu);
    if (!err && deadline && Clock::now() >= *deadline) err = ErrDeadlineExceeded();
    return err;
  }
};

Context Context::Background() {
  return Context(std::make_shared<State>());
}

Context Context::WithCancel() const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->deadline = state_->deadline;
  std::optional<Error> parentErr;
  {
    // Reading the error and joining the list under one lock leaves no gap: the child either copies
    // the error or is in the list End takes.
    std::scoped_lock lock(state_->mu);
    parentErr = state_->err;
    if (!parentErr) state_->children.push_back(child);
  }
  if (parentErr) child->err = parentErr;
  return Context(child);
}

Context Context::WithDeadline(Clock::time_point deadline) const {
  Context child = WithCancel();
  auto& d = child.state_->deadline;
  // A child cannot outlast its parent's deadline: 10 s left above and 15 s asked for gives 10 s.
  d = d ? std::min(*d, deadline) : deadline;
  return child;
}

Context Context::WithTimeout(Clock::duration timeout) const {
  return WithDeadline(Clock::now() + timeout);
}

void Context::Cancel() const {
  state_->End(ErrCanceled());
}

std::optional<Error> Context::Err() const {
  for (State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (auto err = s->Check()) return err;
  }
  return std::nullopt;
}

std::optional<Clock::time_point> Context::Deadline() const {
  return state_->deadline;
}

bool Context::WaitFor(Clock::duration timeout) const {
  auto until = Clock::now() + timeout;
  // With 2 s left to the deadline, a wait of 5 s is cut to 2 s.
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  {
    std::unique_lock lock(state_->mu);
    state_->cv.wait_until(lock, until, [&] { return state_->err.has_value(); });
  }
  return Done();
}

Context::Subscription Context::OnCancel(std::function<void()> fn) const {
  {
    std::scoped_lock lock(state_->mu);
    if (!state_->err) {
      unsigned long id = state_->nextId++;
      state_->callbacks.emplace_back(id, std::move(fn));
      return Subscription(state_, id);
    }
  }
  // Already ended: fn runs at once on the caller's thread, without the lock, and there is nothing
  // to unsubscribe.
  fn();
  return Subscription();
}

Context::Subscription::Subscription(Subscription&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

Context::Subscription& Context::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    Reset();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Context::Subscription::~Subscription() {
  Reset();
}

void Context::Subscription::Reset() {
  auto state = state_.lock();
  if (!state || id_ == 0) return;
  std::unique_lock lock(state->mu);
  auto erased =
      std::erase_if(state->callbacks, [this](const auto& entry) { return entry.first == id_; });
  id_ = 0;
  // Already taken by a cancellation on another thread: wait until it has run,
  // so whatever it touches (a wake-up descriptor, say) can be released after.
  const auto self = std::this_thread::get_id();
  // A callback that resets its own subscription must not wait, since runner is cleared only after
  // it returns.
  if (erased == 0 && state->runner != std::thread::id() && state->runner != self) {
    state->cv.wait(lock, [&] { return state->runner == std::thread::id(); });
  }
}

}  // namespace kelvra
