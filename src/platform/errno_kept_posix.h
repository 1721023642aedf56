// For signal handlers: the code a signal interrupts may be about to read
// errno, so a handler's own calls must not change it.
#pragma once

#include <cerrno>

namespace kelvra::platform {

// Puts errno back as it was at construction when it goes away.
class ErrnoKept {
 public:
  ErrnoKept() = default;
  ~ErrnoKept() { errno = saved_; }
  ErrnoKept(const ErrnoKept&) = delete;
  ErrnoKept& operator=(const ErrnoKept&) = delete;

 private:
  int saved_ = errno;
};

}  // namespace kelvra::platform
