/*
 * Wraps raw POSIX descriptors as the program's byte streams. The first write failure sticks in the
 * output's status and turns later writes into no-ops, while a read failure goes straight back to
 * the caller. Neither stream closes its descriptor.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/quote.h"
#include "platform/std_streams.h"

namespace kelvra::platform {
namespace {

class FdOutputImpl : public Output {
 public:
  FdOutputImpl(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  void Write(std::string_view text) override {
    while (status_ && !text.empty()) {
      auto n = ::write(fd_, text.data(), text.size());
      // A signal came before any byte was written, so the same text is tried again.
      if (n < 0 && errno == EINTR) continue;
      // A return of zero sets no errno, so it is reported as EIO rather than retried forever.
      if (n <= 0) {
        status_ = Fail("write " + name_ + ": " + ErrnoText(n < 0 ? errno : EIO));
        return;
      }
      text.remove_prefix(static_cast<size_t>(n));
    }
  }
  Result<void> Status() const override { return status_; }
  int Fd() const override { return fd_; }

 private:
  int fd_;
  std::string name_;
  Result<void> status_;
};

class FdInputImpl : public Input {
 public:
  explicit FdInputImpl(int fd) : fd_(fd) {}
  Result<std::optional<char>> ReadByte() override {
    char c = 0;
    for (;;) {
      auto n = ::read(fd_, &c, 1);
      if (n == 1) return std::optional<char>(c);
      // End of input is an empty optional, distinct from a failure.
      if (n == 0) return std::optional<char>();
      if (errno != EINTR) return Fail(std::string("read standard input: ") + std::strerror(errno));
    }
  }
  int Fd() const override { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::shared_ptr<Output> FdOutput(int fd) {
  return std::make_shared<FdOutputImpl>(fd, StreamName(fd));
}
std::shared_ptr<Input> FdInput(int fd) {
  return std::make_shared<FdInputImpl>(fd);
}

// Terminals take UTF-8 and escape sequences as they are.
ConsoleSetup::ConsoleSetup() = default;
ConsoleSetup::~ConsoleSetup() = default;

bool ConsoleTakesEscapes() {
  return true;
}

}  // namespace kelvra::platform
