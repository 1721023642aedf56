// The working line shown while the agent answers: an animated frame, a verb
// and the seconds elapsed, redrawn every 120 ms by a task of its own. Lines
// printed through the spinner land above it; Stop erases it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/stream.h"

namespace kelvra::chat {

// A one-shot signal: raised once, never lowered.
class Signal {
 public:
  void Raise();
  bool Raised() const;
  // Waits until the signal is raised or `deadline` passes; true when raised.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);
  // Waits until the signal is raised or `ready` holds, checking `ready` again
  // at every Nudge; true when raised.
  bool WaitOr(const std::function<bool()>& ready);
  void Nudge();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool raised_ = false;
};

// Time as the spinner sees it; tests move a clock of their own by hand.
class SpinnerClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~SpinnerClock() = default;
  virtual time_point Now() = 0;
  // Sleeps until `deadline` or until `stop` is raised; true when the
  // deadline came first.
  virtual bool SleepUntil(time_point deadline, Signal& stop) = 0;
};

// The steady clock of the machine.
SpinnerClock& systemClock();

class spinner {
 public:
  // Use startSpinner.
  spinner(Output& out, std::string what, SpinnerClock& time);
  ~spinner();
  spinner(const spinner&) = delete;
  spinner& operator=(const spinner&) = delete;

  // Writes `text` and a line break above the spinner line.
  void Println(const std::string& text);
  // Erases the spinner line and draws no more until Resume, so that a
  // question can take the line; the seconds keep counting.
  void Pause();
  void Resume();
  // Ends the drawing task, then erases the spinner line; the cursor is left
  // at the start of an empty line. Called once.
  void Stop();

 private:
  void run();
  void draw(int counter);
  // What erases the spinner line when the terminal is `width` wide.
  std::string erasure(int width) const;

  std::mutex mu;  // guards every write to w and `showing`
  Output& w;
  SpinnerClock& clock;
  const SpinnerClock::time_point start;
  Signal stop;
  const std::string verb;
  bool showing = false;
  bool paused = false;
  int drawnWidth = 0;  // the terminal's width at the last drawing
  bool stopped = false;
  std::thread task;  // joined by Stop: its end is the completion signal
};

// One drawing, after the erasure: the frame, the verb and the seconds cut to
// `width` − 1 columns so the line never wraps, then a carriage return, so the
// cursor waits at the line's start for the next erasure. Styled only when
// `styled` (the spinner's stream is a terminal).
std::string spinnerLine(std::string_view frame, std::string_view verb, long long seconds, int width,
                        bool styled);

// Starts a spinner on `w` (which must outlive it) with the verb chosen by
// `turn`, a non-negative count of earlier entries.
std::unique_ptr<spinner> startSpinner(Output& w, int turn, SpinnerClock& clock = systemClock());
// The same with a verb of the caller's ("Connecting to example.com").
std::unique_ptr<spinner> startSpinner(Output& w, std::string verb,
                                      SpinnerClock& clock = systemClock());

}  // namespace kelvra::chat
