// A raw terminal that plays a script of events, for tests of what runs on
// one.
#pragma once

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "base/stream.h"
#include "platform/raw_terminal.h"

namespace kelvra::tui {

using platform::TerminalEvent;

// Hands out scripted events at once; a scripted timeout takes the whole wait
// asked for. Once the events run out, every wait times out.
class ScriptedTerminal : public platform::RawTerminal {
 public:
  explicit ScriptedTerminal(std::deque<TerminalEvent> events) : events_(std::move(events)) {}
  Result<TerminalEvent> Wait(std::chrono::milliseconds timeout) override {
    if (++waits_ > 1000) return Fail("EOF");  // a runaway loop ends the test
    if (events_.empty()) return TerminalEvent{};
    TerminalEvent e = std::move(events_.front());
    events_.pop_front();
    if (e.kind == TerminalEvent::Kind::kTimeout) std::this_thread::sleep_for(timeout);
    if (e.kind == TerminalEvent::Kind::kResize) size_ = e.size;
    return e;
  }
  platform::TermSize Size() override { return size_; }
  void Wake() override {}
  // Records what was on the screen when the job stopped; it goes on in a
  // terminal of another size.
  void Suspend() override {
    shownAtStop.push_back(out_ != nullptr ? out_->Text() : "");
    size_ = {50, 12};
  }

  std::vector<std::string> shownAtStop;
  StringOutput* out_ = nullptr;

 private:
  std::deque<TerminalEvent> events_;
  platform::TermSize size_{40, 10};
  int waits_ = 0;
};

inline TerminalEvent Bytes(std::string b) {
  return {TerminalEvent::Kind::kInput, std::move(b), {}};
}

}  // namespace kelvra::tui
