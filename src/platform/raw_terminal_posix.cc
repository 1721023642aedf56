#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "base/quote.h"
#include "platform/ending_signals_posix.h"
#include "platform/errno_kept_posix.h"
#include "platform/raw_terminal.h"

namespace kelvra::platform {
namespace {

constexpr char kEnterModes[] = "\x1b[?25l\x1b[?2004h";  // hide cursor, bracketed paste on
constexpr char kLeaveModes[] = "\x1b[?2004l\x1b[?25h";

// Signals the wait hears of through its pipe: a resize, a request to stop,
// and going on after a stop.
constexpr int kNotices[] = {SIGWINCH, SIGTSTP, SIGCONT};
// What Wake writes to the pipe: no signal has this number.
constexpr char kWakeByte = 0;

bool IsFault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
}

// What the signal handlers and the exit hook need to undo raw mode. Written
// only while raw mode is off, read by handlers once gActive is set.
struct termios gSaved;
volatile sig_atomic_t gInFd = -1;
volatile sig_atomic_t gOutFd = -1;
volatile sig_atomic_t gActive = 0;
volatile sig_atomic_t gWakeFd = -1;
// By signal number: the handling ours replaced, and whether it did.
struct sigaction gPrevious[NSIG];
volatile sig_atomic_t gTaken[NSIG];

// Async-signal-safe: only tcgetpgrp, getpgrp, tcsetattr and write. A job
// sent to the background leaves the terminal to the one in the foreground:
// touching it would only stop this process again.
void RestoreModes() {
  if (!gActive) return;
  gActive = 0;
  if (pid_t foreground = tcgetpgrp(gInFd); foreground > 0 && foreground != getpgrp()) return;
  tcsetattr(gInFd, TCSANOW, &gSaved);
  (void)!write(gOutFd, kLeaveModes, sizeof kLeaveModes - 1);
}

void OnEndingSignal(int sig, siginfo_t* info, void*) {
  ErrnoKept kept;
  RestoreModes();
  if (gTaken[sig]) sigaction(sig, &gPrevious[sig], nullptr);
  // A real fault happens again when this handler returns and then reaches
  // the previous handler with its own details; a sent signal is sent again.
  if (!IsFault(sig) || info == nullptr || info->si_code <= 0) raise(sig);
}

// The wait does the work: it hears the signal's number through the pipe.
void OnNotice(int sig, siginfo_t*, void*) {
  ErrnoKept kept;
  if (gWakeFd >= 0) {
    char c = static_cast<char>(sig);
    (void)!write(gWakeFd, &c, 1);
  }
}

void RestoreAtExit() {
  RestoreModes();
}

// An ignored signal stays ignored.
void Take(int sig, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction current {};
  gTaken[sig] = 0;
  if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  struct sigaction ours {};
  ours.sa_sigaction = handler;
  ours.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&ours.sa_mask);
  gTaken[sig] = sigaction(sig, &ours, &gPrevious[sig]) == 0;
}

void GiveBack(int sig) {
  if (gTaken[sig]) sigaction(sig, &gPrevious[sig], nullptr);
  gTaken[sig] = 0;
}

// Raw input, but output processing stays on so a stray line feed still
// returns the carriage.
struct termios RawFrom(struct termios t) {
  t.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// What the signals heard through the pipe ask of the wait.
struct Notices {
  bool resized = false;
  bool stop = false;
  bool continued = false;
  bool woken = false;
};

class PosixRawTerminal : public RawTerminal {
 public:
  PosixRawTerminal(int inFd, int outFd) : in_(inFd), out_(outFd) {}
  ~PosixRawTerminal() override;

  Result<void> Start();
  Result<TerminalEvent> Wait(std::chrono::milliseconds timeout) override;
  TermSize Size() override;
  void Wake() override;
  void Suspend() override;

 private:
  Result<void> TakeTerminal();
  Result<void> EnterRaw();
  Result<TerminalEvent> ReadInput();
  Notices DrainWakePipe();

  int in_;
  int out_;
  int wake_[2] = {-1, -1};
  struct termios raw_ {};
  bool started_ = false;
};

Result<void> PosixRawTerminal::Start() {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return Fail("raw terminal: " + ErrnoText(errno));
  gInFd = in_;
  gOutFd = out_;
  gWakeFd = wake_[1];
  static const bool atExitRegistered = std::atexit(RestoreAtExit) == 0;
  (void)atExitRegistered;
  ForEachEndingSignal([](int sig) { Take(sig, OnEndingSignal); });
  for (int sig : kNotices) Take(sig, OnNotice);
  started_ = true;
  return TakeTerminal();
}

// The settings found now are the ones given back.
Result<void> PosixRawTerminal::TakeTerminal() {
  struct termios found {};
  if (tcgetattr(in_, &found) != 0) return Fail("raw terminal: " + ErrnoText(errno));
  gSaved = found;
  raw_ = RawFrom(found);
  return EnterRaw();
}

Result<void> PosixRawTerminal::EnterRaw() {
  gActive = 1;
  if (tcsetattr(in_, TCSANOW, &raw_) != 0) return Fail("raw terminal: " + ErrnoText(errno));
  (void)!write(out_, kEnterModes, sizeof kEnterModes - 1);
  return {};
}

PosixRawTerminal::~PosixRawTerminal() {
  if (started_) {
    RestoreModes();
    for (int sig : kNotices) GiveBack(sig);
    ForEachEndingSignal(GiveBack);
  }
  gWakeFd = -1;
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

void PosixRawTerminal::Suspend() {
  if (!gTaken[SIGTSTP]) return;
  RestoreModes();
  struct sigaction stop {};
  struct sigaction ours {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &ours);
  // To the whole job, as the terminal sends Ctrl-Z; this process stops here
  // until it is continued.
  kill(0, SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
  // A terminal that went away meanwhile shows in the next wait.
  (void)TakeTerminal();
}

TermSize PosixRawTerminal::Size() {
  auto size = TerminalSize(out_);
  if (!size) size = TerminalSize(in_);
  return size ? *size : TermSize{80, 24};
}

void PosixRawTerminal::Wake() {
  (void)!write(wake_[1], &kWakeByte, 1);
}

Notices PosixRawTerminal::DrainWakePipe() {
  Notices seen;
  char buf[64];
  ssize_t n = 0;
  while ((n = read(wake_[0], buf, sizeof buf)) > 0) {
    for (char sig : std::string_view(buf, static_cast<size_t>(n))) {
      seen.resized = seen.resized || sig == SIGWINCH;
      seen.stop = seen.stop || sig == SIGTSTP;
      seen.continued = seen.continued || sig == SIGCONT;
      seen.woken = seen.woken || sig == kWakeByte;
    }
  }
  return seen;
}

Result<TerminalEvent> PosixRawTerminal::ReadInput() {
  TerminalEvent event{TerminalEvent::Kind::kInput, std::string(4096, '\0'), {}};
  for (;;) {
    ssize_t n = read(in_, event.bytes.data(), event.bytes.size());
    if (n > 0) {
      event.bytes.resize(static_cast<size_t>(n));
      return event;
    }
    if (n == 0) return Fail("EOF");
    if (errno != EINTR) return Fail("read terminal: " + ErrnoText(errno));
  }
}

Result<TerminalEvent> PosixRawTerminal::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {in_, POLLIN, 0}};
    int ready = poll(fds, 2, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready < 0 && errno != EINTR) return Fail("wait for terminal: " + ErrnoText(errno));
    Notices seen = ready > 0 && fds[0].revents != 0 ? DrainWakePipe() : Notices{};
    // Stopped by a signal that could not be caught, the process went on
    // with the terminal as the shell left it.
    if (seen.continued) (void)EnterRaw();
    if (seen.stop) return TerminalEvent{TerminalEvent::Kind::kStop, {}, {}};
    if (seen.continued || seen.resized) {
      return TerminalEvent{TerminalEvent::Kind::kResize, {}, Size()};
    }
    if (ready > 0 && fds[1].revents != 0) return ReadInput();
    if (ready == 0 || seen.woken) return TerminalEvent{};
  }
}

}  // namespace

Result<std::unique_ptr<RawTerminal>> OpenRawTerminal(int inFd, int outFd) {
  auto term = std::make_unique<PosixRawTerminal>(inFd, outFd);
  if (auto started = term->Start(); !started) return Fail(started.error());
  return std::unique_ptr<RawTerminal>(std::move(term));
}

}  // namespace kelvra::platform
