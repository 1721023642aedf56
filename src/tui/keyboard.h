// The keys of one terminal for as long as it is held: decoded from its bytes
// and queued until a program takes them, so that neither the keys read
// together with the one that ended a program nor those typed while none ran
// are lost.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "tui/keys.h"

namespace kelvra::tui {

class Keyboard {
 public:
  using Clock = std::chrono::steady_clock;

  // Decodes `bytes`, read at `at`; their keys join the queue.
  void Feed(std::string_view bytes, Clock::time_point at);
  // When the bytes that wait for more (a lone Esc, a paste without its end)
  // are to be taken as they are; nothing when none wait.
  std::optional<Clock::time_point> FlushDue() const;
  // Takes the waiting bytes as they are once FlushDue has come by `now`.
  void FlushIfDue(Clock::time_point now);

  // The oldest queued key, taken off the queue.
  std::optional<KeyMsg> Take();
  // Takes off the queue the keys `wanted` picks, oldest first; the others
  // stay as they were.
  std::vector<KeyMsg> TakeIf(const std::function<bool(const KeyMsg&)>& wanted);
  // Every queued key, taken off the queue, oldest first.
  std::vector<KeyMsg> TakeAll();
  // Puts `keys` back before those queued now, in their order.
  void PutFirst(std::vector<KeyMsg> keys);

 private:
  void Queue(std::vector<KeyMsg> keys);

  KeyDecoder decoder_;
  std::deque<KeyMsg> queue_;
  Clock::time_point lastInput_;
};

// A key typed before the program that takes it was drawn: an Enter among
// such keys is a blank, as a line break in a paste is, so nothing is
// submitted that the user has not seen.
KeyMsg TypedAhead(KeyMsg key);

}  // namespace kelvra::tui
