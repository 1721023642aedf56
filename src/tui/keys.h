// Keys as the user meant them, decoded from the bytes a terminal sends.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::tui {

enum class KeyType {
  kRunes,  // one printable character, in `text`
  kPaste,  // bracketed paste, the pasted bytes as sent in `text`
  kCtrl,   // Ctrl and the letter in `letter` ('a'..'z')
  kEnter,
  kTab,
  kBackTab,
  kEsc,
  kBackspace,
  kDelete,
  kInsert,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
};

struct KeyMsg {
  KeyType type = KeyType::kRunes;
  std::string text;
  char letter = 0;
  bool alt = false;
  bool ctrl = false;  // with arrows and the like: held down with Ctrl

  static KeyMsg Rune(std::string_view text, bool alt = false) {
    return {KeyType::kRunes, std::string(text), 0, alt, false};
  }
  static KeyMsg Paste(std::string_view text) { return {KeyType::kPaste, std::string(text)}; }
  static KeyMsg Ctrl(char letter) { return {KeyType::kCtrl, {}, letter}; }
  static KeyMsg Of(KeyType type, bool alt = false, bool ctrl = false) {
    return {type, {}, 0, alt, ctrl};
  }

  bool IsCtrl(char l) const { return type == KeyType::kCtrl && letter == l && !alt; }
  bool operator==(const KeyMsg&) const = default;
  // A readable name such as "ctrl+c", "alt+left" or "a", for messages and tests.
  std::string Name() const;
};

// Turns a byte stream into keys. Bytes may arrive split anywhere; what cannot
// be decoded yet waits for more. Control strings (OSC, DCS, PM, APC: the
// terminal's replies and reports) are dropped whole, however they are split;
// bytes that are not UTF-8 become U+FFFD. A lone Esc and an escape sequence start
// alike, so an Esc with nothing after it is only reported by Flush, which the
// caller runs when no byte followed within FlushAfter.
class KeyDecoder {
 public:
  // Decodes what it can of the bytes received so far.
  std::vector<KeyMsg> Feed(std::string_view bytes);
  // Gives up waiting: a pending Esc becomes the Esc key, an unfinished paste
  // is delivered as it is, an unfinished control string is dropped, and an
  // incomplete character becomes U+FFFD.
  std::vector<KeyMsg> Flush();
  // How long to wait for more bytes before calling Flush; nothing when no
  // bytes are pending.
  std::optional<std::chrono::milliseconds> FlushAfter() const;

 private:
  // Decodes one key at the front of pending_; returns the bytes used, 0 when
  // more are needed.
  size_t DecodeOne(std::string_view bytes, std::vector<KeyMsg>& out) const;
  void DecodeAll(std::vector<KeyMsg>& out, bool final);
  void TakePaste(std::vector<KeyMsg>& out);
  // Drops the control string's bytes received so far; it ends at BEL, at ST
  // (Esc \) or at any other Esc, which then starts what follows.
  void SkipString();

  std::string pending_;
  bool inPaste_ = false;
  bool inString_ = false;
  std::string paste_;
};

}  // namespace kelvra::tui
