#include "tui/key_watch.h"

#include <algorithm>

namespace kelvra::tui {
namespace {

using Kind = platform::TerminalEvent::Kind;
using std::chrono::milliseconds;

// With no bytes waiting for more, only the owner's Wake or a key ends a
// wait; nothing depends on this.
constexpr milliseconds kIdleWait{60000};

bool ActsAtOnce(const KeyMsg& key) {
  return key.IsCtrl('c') || key.IsCtrl('z');
}

milliseconds WaitFor(const Keyboard& keys) {
  auto due = keys.FlushDue();
  if (!due) return kIdleWait;
  auto left = std::chrono::ceil<milliseconds>(*due - Keyboard::Clock::now());
  return std::max(left, milliseconds(0));
}

}  // namespace

KeyWatch::KeyWatch(platform::RawTerminal& term, Keyboard& keys, std::function<void()> onInterrupt)
    : term_(term), keys_(keys), onInterrupt_(std::move(onInterrupt)) {
  task_ = std::thread([this] { run(); });
}

KeyWatch::~KeyWatch() {
  done_ = true;
  term_.Wake();
  task_.join();
}

void KeyWatch::run() {
  actOnQueued();  // what came with the key that ended the last program
  while (!done_) {
    auto event = term_.Wait(WaitFor(keys_));
    // A terminal that went away is the next program's to report.
    if (!event) return;
    if (event->kind == Kind::kInput) keys_.Feed(event->bytes, Keyboard::Clock::now());
    if (event->kind == Kind::kStop) term_.Suspend();
    keys_.FlushIfDue(Keyboard::Clock::now());
    actOnQueued();
  }
}

void KeyWatch::actOnQueued() {
  for (const KeyMsg& key : keys_.TakeIf(ActsAtOnce)) {
    if (key.IsCtrl('c')) {
      onInterrupt_();
    } else {
      term_.Suspend();
    }
  }
}

}  // namespace kelvra::tui
