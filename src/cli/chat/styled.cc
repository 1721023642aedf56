#include "cli/chat/styled.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/text_width.h"
#include "tui/utf8.h"

namespace kelvra::chat {
namespace {

// Bytes of the UTF-8 character at s[i]; 1 for a byte that starts none.
size_t CharLength(std::string_view s, size_t i) {
  const size_t n = tui::Utf8Length(static_cast<unsigned char>(s[i]));
  return n == 0 || i + n > s.size() ? 1 : n;
}

// One character of a span and the columns it takes.
struct Cell {
  size_t span;
  std::string_view text;
  size_t width;
};

// Calls `visit` with each character of the spans in order, one at a time, so
// a long text is never held as cells.
template <class Visit>
void ForEachCell(const Spans& spans, Visit visit) {
  for (size_t s = 0; s < spans.size(); ++s) {
    std::string_view text = spans[s].text;
    for (size_t i = 0; i < text.size();) {
      std::string_view ch = text.substr(i, CharLength(text, i));
      if (!visit(Cell{s, ch, ch == " " ? 1 : DisplayWidth(ch)})) return;
      i += ch.size();
    }
  }
}

// Collects cells into one line, joining neighbours of the same span.
class LineBuilder {
 public:
  explicit LineBuilder(const Spans& spans) : spans_(spans) {}

  void Add(const Cell& c) {
    if (!line_.empty() && last_ == c.span) {
      line_.back().text += c.text;
    } else {
      line_.push_back({std::string(c.text), spans_[c.span].style});
    }
    last_ = c.span;
    width_ += c.width;
    empty_ = false;
  }
  // Plain blanks before the line's text.
  void Indent(size_t blanks) {
    line_.push_back({std::string(blanks, ' '), std::nullopt});
    last_ = kNoSpan;
    width_ = blanks;
  }
  size_t width() const { return width_; }
  // Whether no text was added since the line began (an indent is no text).
  bool empty() const { return empty_; }
  Spans Take() {
    width_ = 0;
    empty_ = true;
    return std::exchange(line_, {});
  }

 private:
  static constexpr size_t kNoSpan = SIZE_MAX;
  const Spans& spans_;
  Spans line_;
  size_t last_ = kNoSpan;
  size_t width_ = 0;
  bool empty_ = true;
};

// Greedy word wrapping: words go whole onto the line while they fit, the
// blanks before them with them; a word wider than a line is broken. Such a
// word is placed as soon as it is known to be too wide, so only a line's
// worth of it is ever held as cells. A line begun by a break starts with
// `hang` blanks.
class Wrapper {
 public:
  Wrapper(const Spans& spans, size_t width, size_t hang)
      : line_(spans), width_(width), hang_(hang) {}

  void Feed(const Cell& c) {
    if (c.text == "\n") {
      PlaceWord();
      blanks_.clear();
      EndLine();
      breaking_ = false;
    } else if (c.text == " ") {
      PlaceWord();
      blanks_.push_back(c);
      breaking_ = false;
    } else if (breaking_) {
      AddBreaking(c);
    } else {
      word_.push_back(c);
      wordWidth_ += c.width;
      if (wordWidth_ > width_) {
        PlaceWord();
        breaking_ = true;
      }
    }
  }

  std::vector<Spans> Finish() {
    PlaceWord();
    EndLine();
    return std::move(lines_);
  }

 private:
  void PlaceWord() {
    if (word_.empty()) return;
    if (!line_.empty() && line_.width() + blanks_.size() + wordWidth_ > width_) {
      Break();
      blanks_.clear();
    }
    for (const Cell& c : blanks_) {
      if (line_.width() + c.width > width_) break;
      line_.Add(c);
    }
    for (const Cell& c : word_) AddBreaking(c);
    blanks_.clear();
    word_.clear();
    wordWidth_ = 0;
  }
  void AddBreaking(const Cell& c) {
    if (!line_.empty() && line_.width() + c.width > width_) Break();
    line_.Add(c);
  }
  void EndLine() { lines_.push_back(line_.Take()); }
  void Break() {
    EndLine();
    if (hang_ > 0) line_.Indent(hang_);
  }

  LineBuilder line_;
  size_t width_;
  size_t hang_;
  std::vector<Cell> blanks_, word_;
  size_t wordWidth_ = 0;
  bool breaking_ = false;  // inside a word wider than a line, already placed
  std::vector<Spans> lines_;
};

// The spans with each tab turned into blanks up to the next multiple of
// eight columns, counted from the start of the text or its last line feed,
// so a tab takes the room a terminal would give it.
Spans ExpandTabs(Spans spans) {
  size_t column = 0;
  for (Span& span : spans) {
    std::string out;
    const std::string_view text = span.text;
    for (size_t i = 0; i < text.size();) {
      const std::string_view ch = text.substr(i, CharLength(text, i));
      if (ch == "\t") {
        out.append(kTabStop - column % kTabStop, ' ');
        column += kTabStop - column % kTabStop;
      } else {
        out += ch;
        column = ch == "\n" ? 0 : column + DisplayWidth(ch);
      }
      i += ch.size();
    }
    span.text = std::move(out);
  }
  return spans;
}

size_t Bytes(const Spans& spans) {
  size_t n = 0;
  for (const Span& s : spans) n += s.text.size();
  return n;
}

}  // namespace

std::string Render(const Spans& spans) {
  std::string out;
  for (const Span& s : spans) {
    if (s.text.empty()) continue;
    out += s.style ? s.style->Render(s.text) : s.text;
  }
  return out;
}

Spans Cut(const Spans& spans, int width) {
  LineBuilder line(spans);
  ForEachCell(spans, [&](const Cell& c) {
    if (std::cmp_greater(line.width() + c.width, width)) return false;
    line.Add(c);
    return true;
  });
  return line.Take();
}

Spans CutWithEllipsis(const Spans& spans, int width) {
  Spans cut = Cut(spans, width);
  if (width < 1 || Bytes(cut) == Bytes(spans)) return cut;
  cut = Cut(spans, width - 1);
  if (cut.empty()) return {{"…", spans.front().style}};
  cut.back().text += "…";
  return cut;
}

std::vector<Spans> Wrap(const Spans& spans, int width, int hang) {
  const Spans expanded = ExpandTabs(spans);
  const int columns = std::max(width, 1);
  // A hang leaves at least one column for the text.
  Wrapper wrapper(expanded, static_cast<size_t>(columns),
                  static_cast<size_t>(std::clamp(hang, 0, columns - 1)));
  ForEachCell(expanded, [&](const Cell& c) {
    wrapper.Feed(c);
    return true;
  });
  return wrapper.Finish();
}

Spans TrimRight(Spans spans) {
  while (!spans.empty()) {
    std::string& text = spans.back().text;
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) break;
    spans.pop_back();
  }
  return spans;
}

}  // namespace kelvra::chat
