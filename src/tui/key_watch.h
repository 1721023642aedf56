// Reads the terminal while no program runs on it (while the chat answers,
// say), so that keys are neither echoed nor lost: they wait on the keyboard
// for the next program.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/raw_terminal.h"
#include "tui/keyboard.h"

namespace kelvra::tui {

// While alive, a task of its own reads `term` into `keys`, except for two
// keys that act at once and are not kept: Ctrl-C calls `onInterrupt`, and
// Ctrl-Z, like a stop from outside, stops the job until it goes on. The
// terminal and the keyboard are the task's until the watch goes away.
class KeyWatch {
 public:
  KeyWatch(platform::RawTerminal& term, Keyboard& keys, std::function<void()> onInterrupt);
  // Ends the task; a key it was reading stays queued.
  ~KeyWatch();
  KeyWatch(const KeyWatch&) = delete;
  KeyWatch& operator=(const KeyWatch&) = delete;

 private:
  void run();
  // Acts on the Ctrl-C and Ctrl-Z queued so far.
  void actOnQueued();

  platform::RawTerminal& term_;
  Keyboard& keys_;
  std::function<void()> onInterrupt_;
  std::atomic<bool> done_{false};
  std::thread task_;
};

}  // namespace kelvra::tui
