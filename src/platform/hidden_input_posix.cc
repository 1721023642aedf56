#include "platform/hidden_input.h"

#include <cerrno>

#include "base/quote.h"
#include "platform/ending_signals_posix.h"
#include "platform/errno_kept_posix.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace kelvra::platform {
namespace {

// Backspace removes the last byte; other bytes are kept as typed.
void Take(std::string& line, char c) {
  if (c == '\b') {
    if (!line.empty()) line.pop_back();
  } else {
    line += c;
  }
}

}  // namespace

namespace {

// What a signal handler needs to put the terminal back; set only while a
// hidden read runs (one at a time).
struct termios gSaved;
volatile sig_atomic_t gFd = -1;

void RestoreAndResignal(int sig) {
  ErrnoKept kept;
  if (gFd >= 0) tcsetattr(gFd, TCSANOW, &gSaved);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered with the default action once this handler returns
}

// Echo off for its lifetime, with the signal handlers that undo it.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {}
  ~EchoOff() {
    if (!active_) return;
    tcsetattr(fd_, TCSANOW, &gSaved);
    ForEachEndingSignal([this](int sig) {
      if (installed_[sig]) sigaction(sig, &previous_[sig], nullptr);
    });
    gFd = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  Result<void> Start() {
    struct termios t {};
    if (tcgetattr(fd_, &t) != 0) return Fail("read password: " + ErrnoText(errno));
    gSaved = t;
    gFd = fd_;
    InstallHandlers();
    active_ = true;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    t.c_lflag |= ICANON | ISIG;
    t.c_iflag |= ICRNL;
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return Fail("read password: " + ErrnoText(errno));
    return {};
  }

 private:
  void InstallHandlers() {
    ForEachEndingSignal([this](int sig) {
      struct sigaction current {};
      sigaction(sig, nullptr, &current);
      if (current.sa_handler == SIG_IGN) return;
      struct sigaction ours {};
      ours.sa_handler = RestoreAndResignal;
      sigemptyset(&ours.sa_mask);
      installed_[sig] = sigaction(sig, &ours, &previous_[sig]) == 0;
    });
  }

  int fd_;
  bool active_ = false;
  // By signal number.
  bool installed_[NSIG] = {};
  struct sigaction previous_[NSIG] = {};
};

}  // namespace

Result<std::string> ReadPassword(int fd) {
  EchoOff echoOff(fd);
  if (auto started = echoOff.Start(); !started) return Fail(started.error());
  std::string line;
  for (;;) {
    char c = 0;
    ssize_t n = read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return line;
      if (c != '\r') Take(line, c);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      if (line.empty()) return Fail("EOF");
      return line;
    }
    return Fail("read password: " + ErrnoText(errno));
  }
}

}  // namespace kelvra::platform
