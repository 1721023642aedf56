// Reading the terminal while no program runs: keys wait on the keyboard,
// Ctrl-C interrupts, Ctrl-Z and a stop from outside stop the job, and the
// watch ends promptly when it goes away, or when the terminal does.
#include "tui/key_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "tui/queued_keys.h"

namespace kelvra::tui {
namespace {

using platform::TerminalEvent;

// Hands out its events as they are given, and otherwise waits as a terminal
// does: until Wake, the next event or the timeout. Counts the stops.
class LiveTerminal : public platform::RawTerminal {
 public:
  void Give(TerminalEvent e) {
    {
      std::scoped_lock lock(mu_);
      events_.push_back(std::move(e));
    }
    cv_.notify_all();
  }
  void Fail() {
    {
      std::scoped_lock lock(mu_);
      failed_ = true;
    }
    cv_.notify_all();
  }
  Result<TerminalEvent> Wait(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mu_);
    waiting_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, timeout, [&] { return woken_ || failed_ || !events_.empty(); });
    waiting_ = false;
    if (failed_) return kelvra::Fail("EOF");
    if (std::exchange(woken_, false) || events_.empty()) return TerminalEvent{};
    TerminalEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }
  platform::TermSize Size() override { return {80, 24}; }
  void Wake() override {
    {
      std::scoped_lock lock(mu_);
      woken_ = true;
    }
    cv_.notify_all();
  }
  void Suspend() override {
    std::scoped_lock lock(mu_);
    ++stops_;
  }
  // Waits until every event given so far was handed out and dealt with: the
  // watch waits for the next.
  void Drained() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return events_.empty() && waiting_; });
  }
  int Stops() {
    std::scoped_lock lock(mu_);
    return stops_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<TerminalEvent> events_;
  bool woken_ = false;
  bool failed_ = false;
  bool waiting_ = false;
  int stops_ = 0;
};

TerminalEvent Bytes(std::string b) {
  return {TerminalEvent::Kind::kInput, std::move(b), {}};
}

TEST(KeyWatch, KeepsKeysInterruptsAndStops) {
  LiveTerminal term;
  Keyboard keys;
  std::atomic<int> interrupts{0};
  {
    KeyWatch watch(term, keys, [&] { ++interrupts; });
    term.Give(Bytes("ab\x03\r"));
    term.Give(Bytes("\x1a\x1b[200~x\x03y\x1b[201~"));
    term.Give({TerminalEvent::Kind::kStop, {}, {}});
    term.Give(Bytes("\x03"));
    term.Drained();
  }
  EXPECT_EQ(interrupts, 2);
  EXPECT_EQ(term.Stops(), 2);
  // A Ctrl-C inside a paste is pasted text, not an interrupt.
  EXPECT_EQ(Drain(keys), (std::vector<std::string>{"a", "b", "enter", "paste(x\x03y)"}));
}

// What the last program left queued, a Ctrl-C after its Enter among it, is
// acted on at once; a sequence split by the watch's end is finished by the
// next reader.
TEST(KeyWatch, ActsOnKeysLeftQueuedAndLeavesSplitSequences) {
  LiveTerminal term;
  Keyboard keys;
  keys.Feed("s\x03t", Keyboard::Clock::now());
  std::atomic<int> interrupts{0};
  {
    KeyWatch watch(term, keys, [&] { ++interrupts; });
    term.Give(Bytes("\x1b["));
    term.Drained();
  }
  EXPECT_EQ(interrupts, 1);
  keys.Feed("D", Keyboard::Clock::now());
  EXPECT_EQ(Drain(keys), (std::vector<std::string>{"s", "t", "left"}));
}

TEST(KeyWatch, EndsWhenTheTerminalGoesAway) {
  LiveTerminal term;
  Keyboard keys;
  KeyWatch watch(term, keys, [] {});
  term.Give(Bytes("z"));
  term.Drained();
  term.Fail();
}

}  // namespace
}  // namespace kelvra::tui
