#include "platform/hidden_input.h"

#include <cerrno>
#include <iterator>

#include "base/quote.h"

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

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What a signal handler needs to put the terminal back; set only while a
// hidden read runs (one at a time).
struct termios gSaved;
volatile sig_atomic_t gFd = -1;

void RestoreAndResignal(int sig) {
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
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      if (installed_[i]) sigaction(kSignals[i], &previous_[i], nullptr);
    }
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
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction current {};
      sigaction(kSignals[i], nullptr, &current);
      if (current.sa_handler == SIG_IGN) continue;
      struct sigaction ours {};
      ours.sa_handler = RestoreAndResignal;
      sigemptyset(&ours.sa_mask);
      installed_[i] = sigaction(kSignals[i], &ours, &previous_[i]) == 0;
    }
  }

  int fd_;
  bool active_ = false;
  bool installed_[std::size(kSignals)] = {};
  struct sigaction previous_[std::size(kSignals)] = {};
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
