#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/wait_input.h"

namespace kelvra::platform {
namespace {

// Milliseconds poll may sleep before the context's deadline needs a look.
int PollTimeout(const Context& ctx) {
  auto deadline = ctx.Deadline();
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Polls `fd` and the wake pipe until input arrives or the context ends.
bool PollUntilInput(int fd, int wake, const Context& ctx) {
  while (!ctx.Done()) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    int n = ::poll(fds, 2, PollTimeout(ctx));
    if (n < 0 && errno != EINTR) return true;  // the read will say what is wrong
    if (n > 0 && fds[0].revents != 0) return true;
  }
  return false;
}

}  // namespace

bool WaitForInput(int fd, const Context& ctx) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return !ctx.Done();
  bool ready;
  {
    auto woken = ctx.OnCancel([w = wake[1]] {
      char c = 'x';
      (void)!::write(w, &c, 1);
    });
    ready = PollUntilInput(fd, wake[0], ctx);
  }
  ::close(wake[0]);
  ::close(wake[1]);
  return ready;
}

}  // namespace kelvra::platform
