#include "tui/renderer.h"

#include <algorithm>
#include <utility>

#include "tui/ansi.h"

namespace kelvra::tui {
namespace {

constexpr char kEraseLineEnd[] = "\x1b[K";
constexpr char kEraseBelow[] = "\x1b[J";

void MoveRows(int delta, std::string& buf) {
  if (delta == 0) return;
  buf += "\x1b[" + std::to_string(delta < 0 ? -delta : delta) + (delta < 0 ? "A" : "B");
}

// Rows a line of `width` columns takes on a terminal `columns` wide that
// re-flows long lines.
int RowsOf(size_t width, int columns) {
  if (columns <= 0 || width == 0) return 1;
  return static_cast<int>((width + static_cast<size_t>(columns) - 1) /
                          static_cast<size_t>(columns));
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
  if (!repaint_) oldWidth_ = size_.columns;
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

// Goes to the old frame's top as the terminal now shows it and erases from
// there: narrowing may have re-flowed the old lines over more rows.
void Renderer::EraseForRepaint(std::string& buf) {
  int up = 0;
  for (int i = 0; i < cursor_ && std::cmp_less(i, lines_.size()); ++i) {
    size_t width = VisibleWidth(lines_[static_cast<size_t>(i)]);
    up += size_.columns < oldWidth_ ? RowsOf(width, size_.columns) : 1;
  }
  MoveRows(-up, buf);
  buf += '\r';
  buf += kEraseBelow;
  lines_.clear();
  cursor_ = 0;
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
  std::string buf;
  if (repaint_) EraseForRepaint(buf);
  int count = static_cast<int>(lines.size());
  for (int i = 0; i < count; ++i) {
    auto row = static_cast<size_t>(i);
    if (row < lines_.size() && lines_[row] == lines[row]) continue;
    MoveTo(i, buf);
    buf += lines[row];
    buf += kEraseLineEnd;
  }
  if (lines.size() < lines_.size()) {
    MoveTo(count, buf);
    buf += kEraseBelow;
  }
  MoveTo(std::max(count - 1, 0), buf);
  lines_ = std::move(lines);
  out_.Write(buf);
}

void Renderer::Finish(std::string_view view) {
  std::string buf;
  if (repaint_) {
    EraseForRepaint(buf);
  } else {
    MoveTo(0, buf);
    buf += kEraseBelow;
  }
  for (const auto& line : SplitLines(view)) {
    buf += line;
    buf += "\r\n";
  }
  lines_.clear();
  cursor_ = 0;
  rows_ = 1;
  out_.Write(buf);
}

}  // namespace kelvra::tui
