#include "tui/renderer.h"

#include "tui/ansi.h"

namespace kelvra::tui {
namespace {

constexpr char kEraseLineEnd[] = "\x1b[K";
constexpr char kEraseBelow[] = "\x1b[J";
// Line wrapping off while a frame is drawn, and on again after it: a frame
// cut for a width the terminal has just left still takes one row a line.
constexpr char kWrapOff[] = "\x1b[?7l";
constexpr char kWrapOn[] = "\x1b[?7h";

void MoveRows(int delta, std::string& buf) {
  if (delta == 0) return;
  buf += "\x1b[" + std::to_string(delta < 0 ? -delta : delta) + (delta < 0 ? "A" : "B");
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view view) {
  std::vector<std::string> lines;
  if (view.empty()) return lines;
  if (view.back() == '\n') view.remove_suffix(1);
  for (;;) {
    size_t nl = view.find('\n');
    lines.emplace_back(view.substr(0, nl));
    if (nl == std::string_view::npos) break;
    view.remove_prefix(nl + 1);
  }
  return lines;
}

Renderer::Renderer(Output& out, platform::TermSize size) : out_(out), size_(size) {}

void Renderer::Resize(platform::TermSize size) {
  size_ = size;
  repaint_ = true;
}

void Renderer::MoveTo(int row, std::string& buf) {
  if (row < rows_) {
    MoveRows(row - cursor_, buf);
    buf += '\r';
  } else {
    // New rows come into being by line breaks from the last one (scrolling
    // the terminal when needed); cursor movement cannot create them.
    MoveRows(rows_ - 1 - cursor_, buf);
    for (int r = rows_; r <= row; ++r) buf += "\r\n";
    rows_ = row + 1;
  }
  cursor_ = row;
}

// The cursor waits at the start of the frame's first row, where a terminal
// that re-flows lines on a resize keeps it, however the old lines now fall:
// erasing from there to the end of the screen takes the whole old frame.
void Renderer::EraseFromTop(std::string& buf) {
  MoveTo(0, buf);
  buf += kEraseBelow;
  lines_.clear();
  rows_ = 1;
  repaint_ = false;
}

void Renderer::Draw(std::string_view view) {
  std::vector<std::string> lines = SplitLines(view);
  if (size_.rows > 0 && lines.size() > static_cast<size_t>(size_.rows)) {
    lines.resize(static_cast<size_t>(size_.rows));
  }
  for (auto& line : lines) {
    if (size_.columns > 0) line = Truncate(line, static_cast<size_t>(size_.columns));
  }
  std::string buf = kWrapOff;
  if (repaint_) EraseFromTop(buf);
  int count = static_cast<int>(lines.size());
  for (int i = 0; i < count; ++i) {
    auto row = static_cast<size_t>(i);
    if (row < lines_.size() && lines_[row] == lines[row]) continue;
    MoveTo(i, buf);
    // Erased first: with wrapping off, a line that reaches the last column
    // leaves the cursor on that column, where an erase would take it.
    buf += kEraseLineEnd;
    buf += lines[row];
  }
  if (lines.size() < lines_.size()) {
    MoveTo(count, buf);
    buf += kEraseBelow;
  }
  MoveTo(0, buf);
  buf += kWrapOn;
  lines_ = std::move(lines);
  out_.Write(buf);
}

void Renderer::Finish(std::string_view view) {
  std::string buf;
  EraseFromTop(buf);
  for (const auto& line : SplitLines(view)) {
    buf += line;
    buf += "\r\n";
  }
  cursor_ = 0;
  out_.Write(buf);
}

}  // namespace kelvra::tui
