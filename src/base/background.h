// Work run beside the caller's, under a context of its own.
#pragma once

#include <functional>
#include <thread>

#include "base/context.h"

namespace kelvra {

// Starts `work` on a thread of its own with a child of `parent`. Stop (or the
// end of the object) cancels that child and waits for the work to return, so
// nothing of it outlives its owner.
class Background {
 public:
  Background(const Context& parent, std::function<void(const Context&)> work);
  ~Background() { Stop(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Waits for the work to return by itself.
  void Wait();
  void Stop();

 private:
  Context ctx_;
  std::thread thread_;
};

}  // namespace kelvra
