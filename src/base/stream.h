// Byte streams the program reads and writes: the process's standard handles
// in normal runs, in-memory buffers in tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kelvra {

class Output {
 public:
  virtual ~Output() = default;
  // Writes `text`. A failure is kept, not returned: it is reported once, by
  // Status, when the command is done.
  virtual void Write(std::string_view text) = 0;
  // The first write failure, if any; after one, later writes are dropped.
  virtual Result<void> Status() const { return {}; }
  // The OS handle behind the stream, or -1.
  virtual int Fd() const { return -1; }
};

class Input {
 public:
  virtual ~Input() = default;
  // Reads one byte; nothing at the end of input; an error when reading fails.
  virtual Result<std::optional<char>> ReadByte() = 0;
  virtual int Fd() const { return -1; }
};

// Writes straight to a file descriptor, retrying short writes. A failure's
// text names the stream as the system does: "write /dev/stdout: no space left
// on device".
std::shared_ptr<Output> FdOutput(int fd);
// Reads a file descriptor one byte at a time, so nothing past what a caller
// asked for is consumed.
std::shared_ptr<Input> FdInput(int fd);

// In-memory streams for tests and for capturing output.
class StringOutput : public Output {
 public:
  void Write(std::string_view text) override { text_ += text; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

class StringInput : public Input {
 public:
  explicit StringInput(std::string text) : text_(std::move(text)) {}
  Result<std::optional<char>> ReadByte() override {
    if (pos_ >= text_.size()) return std::optional<char>();
    return std::optional<char>(text_[pos_++]);
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

}  // namespace kelvra
