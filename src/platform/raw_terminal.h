// A terminal in raw mode for an inline, key-by-key user interface.
//
// Keys arrive as the bytes a VT terminal sends (UTF-8 text, control bytes,
// escape sequences, bracketed paste); a console without VT input translates
// its key records into those same bytes, so one decoder serves every backend.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"
#include "platform/console.h"

namespace kelvra::platform {

struct TerminalEvent {
  enum class Kind {
    kInput,    // `bytes` holds what was typed or pasted
    kResize,   // `size` holds the new size; also after the process went on
               // from a stop it did not ask for, when the screen needs drawing
    kTimeout,  // nothing happened within the wait
    kStop,     // the process was asked to stop (SIGTSTP): Suspend when ready
  };
  Kind kind = Kind::kTimeout;
  std::string bytes;
  TermSize size;
};

class RawTerminal {
 public:
  virtual ~RawTerminal() = default;
  // Waits at most `timeout` for input or a change of size. End of input (the
  // terminal went away) gives the error "EOF".
  virtual Result<TerminalEvent> Wait(std::chrono::milliseconds timeout) = 0;
  // The current size; 80 by 24 when it cannot be read.
  virtual TermSize Size() = 0;
  // Makes a Wait in progress on another thread, or else the next Wait,
  // return at once, as if it had timed out. Safe from any thread.
  virtual void Wake() = 0;
  // Gives the terminal back as it was found and stops the job, as Ctrl-Z
  // does in a shell; once the job goes on, takes the terminal again as it is
  // then found and returns, and the screen needs drawing. Does nothing where
  // there is no job control (Windows) or stops are ignored.
  virtual void Suspend() = 0;
};

// Puts the terminal behind `inFd` into raw mode (no echo, no line editing,
// Ctrl-C and Ctrl-Z arrive as keys), hides the cursor and turns on bracketed
// paste on `outFd`. Everything is undone when the returned object goes away,
// and also first thing when the process exits, crashes or is ended by any
// signal meanwhile (the signal then takes its course, so the process still
// dies by it), or, on Windows, when its console closes. One raw terminal at a
// time.
Result<std::unique_ptr<RawTerminal>> OpenRawTerminal(int inFd, int outFd);

}  // namespace kelvra::platform
