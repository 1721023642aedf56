#include "tui/keys.h"

#include <array>
#include <utility>

#include "tui/utf8.h"

namespace kelvra::tui {
namespace {

using namespace std::chrono_literals;

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteEnd = "\x1b[201~";
// Long enough for the bytes of one sequence to follow each other even over
// a slow link, short enough that a lone Esc still feels immediate.
constexpr auto kEscapeWait = 100ms;
// A paste may arrive in several reads; its end marker is awaited longer.
constexpr auto kPasteWait = 500ms;
// More than any text field takes; the rest of a huge paste is dropped.
constexpr size_t kMaxPaste = 1 << 20;

// A control byte as a key; nothing for those no key stands for.
std::optional<KeyMsg> ControlKey(unsigned char b) {
  switch (b) {
    case '\r':
    case '\n':
      return KeyMsg::Of(KeyType::kEnter);
    case '\t':
      return KeyMsg::Of(KeyType::kTab);
    case 0x08:
    case 0x7F:
      return KeyMsg::Of(KeyType::kBackspace);
    default:
      if (b >= 0x01 && b <= 0x1A) return KeyMsg::Ctrl(static_cast<char>('a' + b - 1));
      return std::nullopt;
  }
}

// The numbers of a CSI parameter text such as "1;5", missing ones as 1.
std::array<int, 2> CsiNumbers(std::string_view params) {
  std::array<int, 2> n = {1, 1};
  size_t slot = 0;
  bool seen = false;
  for (char c : params) {
    if (c == ';') {
      if (++slot == n.size()) break;
      seen = false;
    } else if (c >= '0' && c <= '9') {
      n[slot] = (seen ? n[slot] * 10 : 0) + (c - '0');
      seen = true;
      if (n[slot] > 100000) n[slot] = 100000;
    }
  }
  return n;
}

std::optional<KeyType> FinalKey(char final) {
  switch (final) {
    case 'A':
      return KeyType::kUp;
    case 'B':
      return KeyType::kDown;
    case 'C':
      return KeyType::kRight;
    case 'D':
      return KeyType::kLeft;
    case 'H':
      return KeyType::kHome;
    case 'F':
      return KeyType::kEnd;
    case 'Z':
      return KeyType::kBackTab;
    default:
      return std::nullopt;
  }
}

std::optional<KeyType> TildeKey(int code) {
  switch (code) {
    case 1:
    case 7:
      return KeyType::kHome;
    case 4:
    case 8:
      return KeyType::kEnd;
    case 2:
      return KeyType::kInsert;
    case 3:
      return KeyType::kDelete;
    case 5:
      return KeyType::kPageUp;
    case 6:
      return KeyType::kPageDown;
    default:
      return std::nullopt;
  }
}

enum class Csi { kKey, kPasteStart, kIgnored };

// Esc and the byte that opens a control string (OSC, DCS, PM, APC): a
// terminal's reply or report, never a key.
bool StartsString(std::string_view bytes) {
  return bytes.size() >= 2 && bytes[0] == kEsc && std::string_view("]P^_").contains(bytes[1]);
}

// A complete CSI sequence (parameters and final byte) as a key.
Csi CsiKey(std::string_view params, char final, std::vector<KeyMsg>& out) {
  auto [first, modifier] = CsiNumbers(params);
  std::optional<KeyType> type;
  if (final == '~') {
    if (first == 200) return Csi::kPasteStart;
    type = TildeKey(first);
  } else {
    type = FinalKey(final);
  }
  if (!type) return Csi::kIgnored;
  int bits = modifier - 1;  // 1 Shift, 2 Alt, 4 Ctrl
  out.push_back(KeyMsg::Of(*type, (bits & 2) != 0, (bits & 4) != 0));
  return Csi::kKey;
}

}  // namespace

std::string KeyMsg::Name() const {
  static constexpr std::pair<KeyType, const char*> kNames[] = {
      {KeyType::kEnter, "enter"},
      {KeyType::kTab, "tab"},
      {KeyType::kBackTab, "shift+tab"},
      {KeyType::kEsc, "esc"},
      {KeyType::kBackspace, "backspace"},
      {KeyType::kDelete, "delete"},
      {KeyType::kInsert, "insert"},
      {KeyType::kUp, "up"},
      {KeyType::kDown, "down"},
      {KeyType::kLeft, "left"},
      {KeyType::kRight, "right"},
      {KeyType::kHome, "home"},
      {KeyType::kEnd, "end"},
      {KeyType::kPageUp, "pgup"},
      {KeyType::kPageDown, "pgdown"},
  };
  std::string name = std::string(ctrl ? "ctrl+" : "") + (alt ? "alt+" : "");
  if (type == KeyType::kRunes) return name + text;
  if (type == KeyType::kPaste) return "paste(" + text + ")";
  if (type == KeyType::kCtrl) return name + "ctrl+" + letter;
  for (auto [t, n] : kNames) {
    if (t == type) return name + n;
  }
  return name + "?";
}

size_t KeyDecoder::DecodeOne(std::string_view bytes, std::vector<KeyMsg>& out) const {
  auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 == kEsc) {
    if (bytes.size() < 2) return 0;
    if (bytes[1] == 'O') {  // SS3: one final byte
      if (bytes.size() < 3) return 0;
      if (auto type = FinalKey(bytes[2])) out.push_back(KeyMsg::Of(*type));
      return 3;
    }
    if (bytes[1] == '[') {  // CSI: parameter and intermediate bytes, then a final byte
      size_t i = 2;
      while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x3F) ++i;
      if (i == bytes.size()) return 0;
      char final = bytes[i];
      if (final < 0x40 || final > 0x7E) return 1;  // broken: drop the Esc
      if (CsiKey(bytes.substr(2, i - 2), final, out) == Csi::kPasteStart) {
        out.push_back(KeyMsg::Paste({}));  // marks the start; DecodeAll takes over
      }
      return i + 1;
    }
    // Esc then a key: that key with Alt (Esc Esc [ C is Alt+Right).
    if (bytes[1] == kEsc && bytes.size() > 2 && bytes[2] != '[' && bytes[2] != 'O') {
      out.push_back(KeyMsg::Of(KeyType::kEsc));
      return 1;
    }
    std::vector<KeyMsg> inner;
    size_t n = DecodeOne(bytes.substr(1), inner);
    if (n == 0) return 0;
    for (auto& key : inner) {
      if (key.type == KeyType::kPaste) continue;
      key.alt = true;
      out.push_back(std::move(key));
    }
    return n + 1;
  }
  if (b0 < 0x20 || b0 == 0x7F) {
    if (auto key = ControlKey(b0)) out.push_back(*key);
    return 1;
  }
  if (b0 < 0x80) {
    out.push_back(KeyMsg::Rune(bytes.substr(0, 1)));
    return 1;
  }
  const Utf8Char ch = FirstChar(bytes);
  if (ch.length == 0) return 0;
  if (ch.cp < 0) {
    out.push_back(KeyMsg::Rune(kReplacement));
  } else if (!IsControl(ch.cp)) {  // C1 controls are dropped
    out.push_back(KeyMsg::Rune(bytes.substr(0, ch.length)));
  }
  return ch.length;
}

void KeyDecoder::TakePaste(std::vector<KeyMsg>& out) {
  size_t end = pending_.find(kPasteEnd);
  size_t take = end != std::string::npos ? end
                : pending_.size() > kPasteEnd.size() - 1
                    ? pending_.size() - (kPasteEnd.size() - 1)  // keep a possible partial marker
                    : 0;
  paste_.append(pending_, 0, std::min(take, kMaxPaste - std::min(kMaxPaste, paste_.size())));
  if (end == std::string::npos) {
    pending_.erase(0, take);
    return;
  }
  pending_.erase(0, end + kPasteEnd.size());
  out.push_back(KeyMsg::Paste(paste_));
  paste_.clear();
  inPaste_ = false;
}

void KeyDecoder::SkipString() {
  const size_t end = pending_.find_first_of("\a\x1b");
  if (end == std::string::npos) {
    pending_.clear();
    return;
  }
  if (pending_[end] == '\a') {
    pending_.erase(0, end + 1);
  } else if (end + 1 == pending_.size()) {
    pending_.erase(0, end);  // the Esc may begin ST: its second byte decides
    return;
  } else {
    pending_.erase(0, pending_[end + 1] == '\\' ? end + 2 : end);
  }
  inString_ = false;
}

void KeyDecoder::DecodeAll(std::vector<KeyMsg>& out, bool final) {
  while (!pending_.empty()) {
    if (inPaste_) {
      TakePaste(out);
      if (inPaste_) return;
      continue;
    }
    if (inString_) {
      SkipString();
      if (inString_) return;
      continue;
    }
    if (StartsString(pending_)) {
      inString_ = true;
      pending_.erase(0, 2);
      continue;
    }
    std::vector<KeyMsg> keys;
    size_t used = DecodeOne(pending_, keys);
    if (used == 0) {
      if (!final) return;
      // Nothing more is coming: a waiting Esc is the key itself, a cut-off
      // character is shown as broken.
      const bool esc = pending_[0] == kEsc;
      out.push_back(esc ? KeyMsg::Of(KeyType::kEsc) : KeyMsg::Rune(kReplacement));
      used = esc ? 1 : pending_.size();
    }
    pending_.erase(0, used);
    for (auto& key : keys) {
      if (key.type == KeyType::kPaste) {
        inPaste_ = true;
      } else {
        out.push_back(std::move(key));
      }
    }
  }
}

std::vector<KeyMsg> KeyDecoder::Feed(std::string_view bytes) {
  pending_ += bytes;
  std::vector<KeyMsg> out;
  DecodeAll(out, false);
  return out;
}

std::vector<KeyMsg> KeyDecoder::Flush() {
  std::vector<KeyMsg> out;
  if (inPaste_) {
    paste_ += pending_.substr(0, kMaxPaste - std::min(kMaxPaste, paste_.size()));
    pending_.clear();
    out.push_back(KeyMsg::Paste(paste_));
    paste_.clear();
    inPaste_ = false;
    return out;
  }
  if (inString_) {  // an unterminated string is dropped whole
    pending_.clear();
    inString_ = false;
  }
  DecodeAll(out, true);
  return out;
}

std::optional<std::chrono::milliseconds> KeyDecoder::FlushAfter() const {
  if (inPaste_) return kPasteWait;
  if (inString_ || !pending_.empty()) return kEscapeWait;
  return std::nullopt;
}

}  // namespace kelvra::tui
