#include "platform/interrupt.h"

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errno_kept_posix.h"

namespace kelvra::platform {

namespace {

// The write end of the hook's pipe; the handler only writes a byte to it,
// since cancelling a context takes locks a signal handler must not take.
std::atomic<int> gWakeFd{-1};

void OnSignal(int) {
  ErrnoKept kept;
  int fd = gWakeFd.load();
  if (fd >= 0) {
    char c = 'i';
    (void)!::write(fd, &c, 1);
  }
}

}  // namespace

struct InterruptHook::State {
  explicit State(Context c) : ctx(std::move(c)) {}
  Context ctx;
  int pipe[2] = {-1, -1};
  struct sigaction previous {};
  std::thread watcher;
};

InterruptHook::InterruptHook(Context ctx) : state_(new State(std::move(ctx))) {
  if (::pipe2(state_->pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  gWakeFd.store(state_->pipe[1]);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Only the first interrupt is taken: a second one, while the cancelled
  // work winds down, ends the process as an interrupt does.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  ::sigaction(SIGINT, &action, &state_->previous);
  state_->watcher = std::thread([s = state_] {
    for (;;) {
      pollfd p{s->pipe[0], POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
      char c = 0;
      while (::read(s->pipe[0], &c, 1) == 1) {
        if (c == 'q') return;
        s->ctx.Cancel();
      }
    }
  });
}

InterruptHook::~InterruptHook() {
  if (state_->pipe[1] >= 0) {
    ::sigaction(SIGINT, &state_->previous, nullptr);
    gWakeFd.store(-1);
    char c = 'q';
    (void)!::write(state_->pipe[1], &c, 1);
    state_->watcher.join();
    ::close(state_->pipe[0]);
    ::close(state_->pipe[1]);
  }
  delete state_;
}

}  // namespace kelvra::platform
