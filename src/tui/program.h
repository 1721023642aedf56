// An Elm-style terminal program: a model turns messages (keys, window sizes,
// timers) into a new state and commands, and its view is drawn in place
// after every batch of messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "platform/raw_terminal.h"
#include "tui/keyboard.h"
#include "tui/keys.h"

namespace kelvra::tui {

struct WindowSizeMsg {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSizeMsg&) const = default;
};

// Timers are told apart by the number their owner chose with NewTimerId.
using TimerId = std::uint64_t;
TimerId NewTimerId();

struct TimerMsg {
  TimerId id = 0;
  std::chrono::system_clock::time_point at;  // when the timer fired
};

using Msg = std::variant<KeyMsg, WindowSizeMsg, TimerMsg>;

// What a model asks the program to do after a step: end the run, start
// timers, and stop the job as Ctrl-Z does in a shell (the frame is drawn
// again once it goes on). Commands combine with Batch.
struct Cmd {
  struct Timer {
    std::chrono::milliseconds after;
    TimerId id;
  };
  bool quit = false;
  std::vector<Timer> timers;
  bool suspend = false;

  static Cmd None() { return {}; }
  static Cmd Quit() { return {true, {}}; }
  static Cmd Suspend() { return {false, {}, true}; }
  // A TimerMsg with `id`, delivered once `after` has passed.
  static Cmd Tick(std::chrono::milliseconds after, TimerId id) { return {false, {{after, id}}}; }
  static Cmd Batch(std::initializer_list<Cmd> cmds);
};

class Model {
 public:
  virtual ~Model() = default;
  virtual Cmd Init() = 0;
  virtual Cmd Update(const Msg& msg) = 0;
  virtual std::string View() const = 0;
};

// Runs `model` on `term` until it asks to quit, drawing each view on `out` in
// place; the last view stays on screen and the cursor ends on the line after
// it. The first message is the terminal's size; the keys already queued on
// `keys` follow, as typed ahead (TypedAhead), then those read during the
// run. Keys after the one on which the model quit stay queued for the next
// run. A size message follows every stop of the job, asked by the model or
// from outside; the frame is erased before the stop and drawn afresh after
// it.
Result<void> Run(Model& model, platform::RawTerminal& term, Keyboard& keys, Output& out);

// The terminal behind `in` and `out` in raw mode until the result goes away.
Result<std::unique_ptr<platform::RawTerminal>> OpenTerminal(const Input& in, const Output& out);

}  // namespace kelvra::tui
