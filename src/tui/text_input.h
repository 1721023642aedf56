// A one-line text field: cursor, placeholder, character limit and horizontal
// scrolling when the text is wider than the field.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/program.h"

namespace kelvra::tui {

class TextInput {
 public:
  using Styler = std::function<std::string(std::string_view)>;

  // Shown before the text, in PromptStyle.
  std::string Prompt;
  // Shown in PlaceholderStyle while the field is empty.
  std::string Placeholder;
  Styler PromptStyle = Plain;
  Styler TextStyle = Plain;
  Styler PlaceholderStyle = Plain;
  // Most characters the field holds; 0 for no limit.
  size_t CharLimit = 0;
  // Columns for the text and the cursor, beside the prompt; 0 for no limit.
  int Width = 0;

  static std::string Plain(std::string_view text) { return std::string(text); }

  // A focused field takes keys and shows its cursor.
  void Focus();
  void Blur();
  bool Focused() const { return focused_; }

  std::string Value() const;
  // Replaces the text as if typed (line breaks become blanks, controls are
  // dropped, the limit applies) and puts the cursor at its end.
  void SetValue(std::string_view text);
  // The cursor's position in characters from the start.
  size_t Position() const { return pos_; }
  void SetCursor(size_t pos);
  void CursorEnd() { SetCursor(runes_.size()); }

  // Starts the cursor blinking.
  Cmd Blink();
  // Edits on keys (typing, paste, Backspace, Delete, arrows, Home, End,
  // Ctrl-A/B/D/E/F/H/K/U/W, Alt or Ctrl word moves and deletes), blinks on
  // its timer, and on a window-size message keeps the cursor inside a Width
  // the owner has changed; other messages are ignored.
  Cmd Update(const Msg& msg);
  // The prompt, then the visible part of the text (or the placeholder) with
  // the cursor shown in reverse video.
  std::string View() const;

 private:
  struct Rune {
    std::string text;
    size_t width;
  };

  bool Edit(const KeyMsg& key);
  void Insert(std::string_view text);
  void Erase(size_t from, size_t to);
  size_t WordStartBefore(size_t pos) const;
  size_t WordEndAfter(size_t pos) const;
  size_t CursorCellWidth() const;
  void Scroll();
  std::string Cursor(std::string_view under) const;
  std::string PlaceholderView() const;

  std::vector<Rune> runes_;
  size_t pos_ = 0;
  size_t offset_ = 0;  // first character shown
  bool focused_ = false;
  bool cursorOn_ = true;
  TimerId blinkId_ = 0;
};

}  // namespace kelvra::tui
