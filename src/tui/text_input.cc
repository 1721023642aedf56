#include "tui/text_input.h"

#include <algorithm>

#include <utf8proc.h>

#include "base/text_width.h"
#include "tui/utf8.h"

namespace kelvra::tui {
namespace {

constexpr std::chrono::milliseconds kBlinkInterval{530};

bool IsBlank(const std::string& rune) {
  return rune == " ";
}

// `text` (valid UTF-8) as grapheme clusters: the characters a reader sees,
// and so what the cursor steps over and Backspace deletes whole (a letter
// with its accents, a flag, an emoji sequence).
std::vector<std::string> GraphemeClusters(std::string_view text) {
  std::vector<std::string> clusters;
  utf8proc_int32_t state = 0, previous = -1;
  for (size_t i = 0; i < text.size();) {
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                              static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (n <= 0) n = 1;
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, cp, &state))
      clusters.emplace_back();
    clusters.back().append(text.substr(i, static_cast<size_t>(n)));
    previous = cp;
    i += static_cast<size_t>(n);
  }
  return clusters;
}

// Terminals give a cluster the room of its widest character at most: a
// joined emoji sequence takes two columns, not the sum of its parts.
size_t ClusterWidth(std::string_view cluster) {
  return std::min<size_t>(DisplayWidth(cluster), 2);
}

}  // namespace

void TextInput::Focus() {
  focused_ = true;
  cursorOn_ = true;
}

void TextInput::Blur() {
  focused_ = false;
}

std::string TextInput::Value() const {
  std::string value;
  for (const auto& r : runes_) value += r.text;
  return value;
}

void TextInput::SetValue(std::string_view text) {
  runes_.clear();
  pos_ = 0;
  offset_ = 0;
  Insert(text);
}

void TextInput::SetCursor(size_t pos) {
  pos_ = std::min(pos, runes_.size());
  Scroll();
}

// The inserted characters are grouped into clusters with their neighbours
// on either side, which they may join (an accent after a letter, the second
// half of a flag); the cursor goes after the cluster that holds the last of
// them.
void TextInput::Insert(std::string_view text) {
  std::vector<std::string> added = LineRunes(text);
  if (CharLimit > 0) {
    size_t room = CharLimit > runes_.size() ? CharLimit - runes_.size() : 0;
    if (added.size() > room) added.resize(room);
  }
  const size_t first = pos_ > 0 ? pos_ - 1 : 0;
  const size_t last = std::min(pos_ + 1, runes_.size());
  std::string joined;
  for (size_t i = first; i < pos_; ++i) joined += runes_[i].text;
  for (const std::string& r : added) joined += r;
  const size_t cursorByte = joined.size();
  for (size_t i = pos_; i < last; ++i) joined += runes_[i].text;

  std::vector<Rune> regrouped;
  size_t start = 0;
  pos_ = first;
  for (std::string& cluster : GraphemeClusters(joined)) {
    if (start < cursorByte) ++pos_;
    start += cluster.size();
    const size_t width = ClusterWidth(cluster);
    regrouped.push_back({std::move(cluster), width});
  }
  runes_.erase(runes_.begin() + static_cast<std::ptrdiff_t>(first),
               runes_.begin() + static_cast<std::ptrdiff_t>(last));
  runes_.insert(runes_.begin() + static_cast<std::ptrdiff_t>(first), regrouped.begin(),
                regrouped.end());
  Scroll();
}

void TextInput::Erase(size_t from, size_t to) {
  runes_.erase(runes_.begin() + static_cast<std::ptrdiff_t>(from),
               runes_.begin() + static_cast<std::ptrdiff_t>(to));
  pos_ = from;
  Scroll();
}

size_t TextInput::WordStartBefore(size_t pos) const {
  while (pos > 0 && IsBlank(runes_[pos - 1].text)) --pos;
  while (pos > 0 && !IsBlank(runes_[pos - 1].text)) --pos;
  return pos;
}

size_t TextInput::WordEndAfter(size_t pos) const {
  while (pos < runes_.size() && IsBlank(runes_[pos].text)) ++pos;
  while (pos < runes_.size() && !IsBlank(runes_[pos].text)) ++pos;
  return pos;
}

// Applies one editing key; false when the key means nothing here.
bool TextInput::Edit(const KeyMsg& key) {
  const size_t end = runes_.size();
  bool wordKey = key.alt || key.ctrl;
  switch (key.type) {
    case KeyType::kRunes:
      if (key.alt) {
        if (key.text == "b") return Edit(KeyMsg::Of(KeyType::kLeft, true));
        if (key.text == "f") return Edit(KeyMsg::Of(KeyType::kRight, true));
        if (key.text == "d") return Edit(KeyMsg::Of(KeyType::kDelete, true));
        return false;
      }
      Insert(key.text);
      return true;
    case KeyType::kPaste:
      Insert(key.text);
      return true;
    case KeyType::kBackspace:
      if (wordKey)
        Erase(WordStartBefore(pos_), pos_);
      else if (pos_ > 0)
        Erase(pos_ - 1, pos_);
      return true;
    case KeyType::kDelete:
      if (wordKey)
        Erase(pos_, WordEndAfter(pos_));
      else if (pos_ < end)
        Erase(pos_, pos_ + 1);
      return true;
    case KeyType::kLeft:
      SetCursor(wordKey ? WordStartBefore(pos_) : pos_ > 0 ? pos_ - 1 : 0);
      return true;
    case KeyType::kRight:
      SetCursor(wordKey ? WordEndAfter(pos_) : pos_ + 1);
      return true;
    case KeyType::kHome:
      SetCursor(0);
      return true;
    case KeyType::kEnd:
      SetCursor(end);
      return true;
    case KeyType::kCtrl:
      switch (key.letter) {
        case 'a':
          return Edit(KeyMsg::Of(KeyType::kHome));
        case 'e':
          return Edit(KeyMsg::Of(KeyType::kEnd));
        case 'b':
          return Edit(KeyMsg::Of(KeyType::kLeft));
        case 'f':
          return Edit(KeyMsg::Of(KeyType::kRight));
        case 'd':
          return Edit(KeyMsg::Of(KeyType::kDelete));
        case 'h':
          return Edit(KeyMsg::Of(KeyType::kBackspace));
        case 'k':
          Erase(pos_, end);
          return true;
        case 'u':
          Erase(0, pos_);
          return true;
        case 'w':
          Erase(WordStartBefore(pos_), pos_);
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

size_t TextInput::CursorCellWidth() const {
  return pos_ < runes_.size() ? std::max<size_t>(1, runes_[pos_].width) : 1;
}

// Keeps the cursor inside the field: the window of shown characters starts
// at offset_ and moves only as far as needed, and slides back to show more
// of the start once the end leaves room.
void TextInput::Scroll() {
  if (Width <= 0) {
    offset_ = 0;
    return;
  }
  auto width = static_cast<size_t>(Width);
  offset_ = std::min(offset_, pos_);
  size_t tail = 0;  // columns from offset_ to the end, with a cell for an end cursor
  for (size_t i = offset_; i < runes_.size(); ++i) tail += runes_[i].width;
  tail += 1;
  while (offset_ > 0 && tail + runes_[offset_ - 1].width <= width) tail += runes_[--offset_].width;
  size_t toCursor = 0;
  for (size_t i = offset_; i < pos_; ++i) toCursor += runes_[i].width;
  size_t cell = CursorCellWidth();
  while (offset_ < pos_ && toCursor + cell > width) toCursor -= runes_[offset_++].width;
}

Cmd TextInput::Blink() {
  blinkId_ = NewTimerId();
  return Cmd::Tick(kBlinkInterval, blinkId_);
}

Cmd TextInput::Update(const Msg& msg) {
  if (std::holds_alternative<WindowSizeMsg>(msg)) {
    Scroll();  // the owner has set the new Width
    return Cmd::None();
  }
  if (!focused_) return Cmd::None();
  if (const auto* timer = std::get_if<TimerMsg>(&msg)) {
    if (timer->id != blinkId_) return Cmd::None();  // superseded by a key
    cursorOn_ = !cursorOn_;
    return Blink();
  }
  const auto* key = std::get_if<KeyMsg>(&msg);
  if (key == nullptr || !Edit(*key)) return Cmd::None();
  cursorOn_ = true;  // typing shows the cursor and restarts its blinking
  return Blink();
}

std::string TextInput::Cursor(std::string_view under) const {
  // A character of no width (a lone combining mark) would leave the cell kept
  // for the cursor empty: it is shown on a blank.
  const std::string shown =
      DisplayWidth(under) == 0 ? " " + std::string(under) : std::string(under);
  if (!focused_ || !cursorOn_) return TextStyle(shown);
  return "\x1b[7m" + shown + "\x1b[0m";
}

std::string TextInput::PlaceholderView() const {
  std::vector<std::string> runes = LineRunes(Placeholder);
  if (runes.empty()) return Cursor(" ");
  const std::string& first = runes.front();
  std::string rest;
  size_t used = std::max<size_t>(1, DisplayWidth(first));
  for (size_t i = 1; i < runes.size(); ++i) {
    size_t w = DisplayWidth(runes[i]);
    if (Width > 0 && used + w > static_cast<size_t>(Width)) break;
    used += w;
    rest += runes[i];
  }
  std::string cursor = focused_ && cursorOn_ ? Cursor(first) : PlaceholderStyle(first);
  return cursor + PlaceholderStyle(rest);
}

std::string TextInput::View() const {
  std::string view = PromptStyle(Prompt);
  if (runes_.empty() && !Placeholder.empty()) return view + PlaceholderView();
  size_t limit = Width > 0 ? static_cast<size_t>(Width) : SIZE_MAX;
  std::string before, after;
  size_t used = 0;
  for (size_t i = offset_; i < pos_; ++i) {
    before += runes_[i].text;
    used += runes_[i].width;
  }
  std::string under = pos_ < runes_.size() ? runes_[pos_].text : " ";
  used += CursorCellWidth();
  for (size_t i = pos_ + 1; i < runes_.size(); ++i) {
    if (used + runes_[i].width > limit) break;
    used += runes_[i].width;
    after += runes_[i].text;
  }
  if (!before.empty()) view += TextStyle(before);
  view += Cursor(under);
  if (!after.empty()) view += TextStyle(after);
  return view;
}

}  // namespace kelvra::tui
