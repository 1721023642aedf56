#include "base/redact.h"

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "base/json_writer.h"

namespace kelvra {
namespace {

constexpr char kRedacted[] = "[redacted]";

// One byte of a text as read, and the bytes [from, to) of the original that
// stand for it.
struct Unit {
  unsigned char byte;
  size_t from, to;
};

unsigned char Fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Each reading of a text decodes the token at text[i] into `out` and returns
// its length in bytes.
using Decoder = size_t (*)(std::string_view text, size_t i, std::vector<Unit>& out);

size_t RawAt(std::string_view text, size_t i, std::vector<Unit>& out) {
  out.push_back({static_cast<unsigned char>(text[i]), i, i + 1});
  return 1;
}

void AppendUtf8(std::vector<Unit>& units, unsigned cp, size_t from, size_t to) {
  for (char b : Utf8Encode(cp)) units.push_back({static_cast<unsigned char>(b), from, to});
}

char ShortEscapeAt(std::string_view text, size_t i) {
  return text[i] == '\\' && i + 1 < text.size() ? JsonShortEscape(text[i + 1]) : 0;
}

// Decodes the \u escape (or surrogate pair of them) at text[i] into `units`;
// returns its length.
size_t DecodeUnicodeEscape(std::string_view text, size_t i, unsigned unit,
                           std::vector<Unit>& units) {
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    auto low = JsonUnicodeEscapeAt(text, i + 6);
    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
      AppendUtf8(units, 0x10000 + ((unit - 0xD800) << 10) + (*low - 0xDC00), i, i + 12);
      return 12;
    }
  }
  AppendUtf8(units, unit, i, i + 6);
  return 6;
}

// `text` read as the inside of a JSON string: escapes decoded, every other
// byte as it is.
size_t JsonAt(std::string_view text, size_t i, std::vector<Unit>& out) {
  if (auto unit = JsonUnicodeEscapeAt(text, i)) return DecodeUnicodeEscape(text, i, *unit, out);
  if (char c = ShortEscapeAt(text, i)) {
    out.push_back({static_cast<unsigned char>(c), i, i + 2});
    return 2;
  }
  return RawAt(text, i, out);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` read as percent-encoded: every "%XX" one byte, every other byte as
// it is.
size_t PercentAt(std::string_view text, size_t i, std::vector<Unit>& out) {
  if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
      HexValue(text[i + 2]) >= 0) {
    auto byte = static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
    out.push_back({byte, i, i + 3});
    return 3;
  }
  return RawAt(text, i, out);
}

// The units of one reading of a text from some point on, decoded only as
// far as they are looked at, so a long text is never held as units.
class Window {
 public:
  Window(std::string_view text, Decoder decode) : text_(text), decode_(decode) {}

  // Decodes until `n` units are held or the text ends; false when none are.
  bool Fill(size_t n) {
    while (units_.size() < n && at_ < text_.size()) {
      decoded_.clear();
      at_ += decode_(text_, at_, decoded_);
      units_.insert(units_.end(), decoded_.begin(), decoded_.end());
    }
    return !units_.empty();
  }
  size_t size() const { return units_.size(); }
  const Unit& operator[](size_t k) const { return units_[k]; }
  void Drop(size_t n) { units_.erase(units_.begin(), units_.begin() + static_cast<long>(n)); }

 private:
  std::string_view text_;
  Decoder decode_;
  size_t at_ = 0;
  std::deque<Unit> units_;
  std::vector<Unit> decoded_;
};

// Finds runs of the secret's characters in one reading of a text.
class RunFinder {
 public:
  explicit RunFinder(std::string_view secret) : secret_(secret.size()) {
    for (size_t j = 0; j < secret.size(); ++j) {
      secret_[j] = Fold(static_cast<unsigned char>(secret[j]));
      startsWith_[secret_[j]].push_back(j);
    }
  }

  // Marks in `hidden` the original bytes of every long enough run in the
  // reading of `text` by `decode`.
  void Mark(std::string_view text, Decoder decode, std::vector<bool>& hidden) const {
    Window units(text, decode);
    while (units.Fill(secret_.size())) {
      size_t run = LongestRunAtFront(units);
      if (run < kSecretRunLength) {
        units.Drop(1);
        continue;
      }
      for (size_t k = units[0].from; k < units[run - 1].to; ++k) hidden[k] = true;
      units.Drop(run);
    }
  }

 private:
  size_t LongestRunAtFront(const Window& units) const {
    size_t longest = 0;
    for (size_t j : startsWith_[Fold(units[0].byte)]) {
      size_t n = 0;
      while (n < units.size() && j + n < secret_.size() && Fold(units[n].byte) == secret_[j + n])
        ++n;
      longest = std::max(longest, n);
    }
    return longest;
  }

  std::vector<unsigned char> secret_;
  std::array<std::vector<size_t>, 256> startsWith_;  // positions in the secret by folded byte
};

// Whether `c` ends the authority part of a URL written in running text.
bool EndsAuthority(char c) {
  return std::string_view("/?#\"<>\\` \t\r\n").contains(c);
}

}  // namespace

namespace {

// Replaces the runs of `secret` in `text`; leaves the text untouched, without
// a copy, when it holds none.
void RedactInPlace(std::string& text, std::string_view secret) {
  if (secret.size() < kSecretRunLength) return;
  std::vector<bool> hidden(text.size(), false);
  RunFinder finder(secret);
  finder.Mark(text, RawAt, hidden);
  if (text.contains('\\')) finder.Mark(text, JsonAt, hidden);
  if (text.contains('%')) finder.Mark(text, PercentAt, hidden);
  if (std::find(hidden.begin(), hidden.end(), true) == hidden.end()) return;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (!hidden[i]) {
      out += text[i++];
      continue;
    }
    out += kRedacted;
    while (i < text.size() && hidden[i]) ++i;
  }
  text = std::move(out);
}

}  // namespace

std::string RedactSecret(std::string_view text, std::string_view secret) {
  std::string out(text);
  RedactInPlace(out, secret);
  return out;
}

std::string RedactSecrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) RedactInPlace(text, secret);
  return text;
}

std::string RedactURLPasswords(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 3)) {
    size_t start = at + 3, end = start;
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    std::string_view authority = text.substr(start, end - start);
    size_t userEnd = authority.rfind('@');
    size_t colon = authority.find(':');
    if (userEnd == std::string_view::npos || colon == std::string_view::npos || colon > userEnd)
      continue;
    out.append(text.substr(copied, start + colon + 1 - copied));
    out += "xxxxx";
    copied = start + userEnd;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace kelvra
