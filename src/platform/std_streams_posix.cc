#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/std_streams.h"

namespace kelvra::platform {
namespace {

class FdOutputImpl : public Output {
 public:
  explicit FdOutputImpl(int fd) : fd_(fd) {}
  void Write(std::string_view text) override {
    while (!text.empty()) {
      auto n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a closed pipe or full disk: nothing useful to do
      text.remove_prefix(static_cast<size_t>(n));
    }
  }
  int Fd() const override { return fd_; }

 private:
  int fd_;
};

class FdInputImpl : public Input {
 public:
  explicit FdInputImpl(int fd) : fd_(fd) {}
  Result<std::optional<char>> ReadByte() override {
    char c = 0;
    for (;;) {
      auto n = ::read(fd_, &c, 1);
      if (n == 1) return std::optional<char>(c);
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
  return std::make_shared<FdOutputImpl>(fd);
}
std::shared_ptr<Input> FdInput(int fd) {
  return std::make_shared<FdInputImpl>(fd);
}

// Terminals take UTF-8 and escape sequences as they are.
ConsoleSetup::ConsoleSetup() = default;
ConsoleSetup::~ConsoleSetup() = default;

}  // namespace kelvra::platform
