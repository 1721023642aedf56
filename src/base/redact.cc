#include "base/redact.h"

#include <array>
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

std::vector<Unit> RawUnits(std::string_view text) {
  std::vector<Unit> units;
  units.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    units.push_back({static_cast<unsigned char>(text[i]), i, i + 1});
  return units;
}

void AppendUtf8(std::vector<Unit>& units, unsigned cp, size_t from, size_t to) {
  auto add = [&](unsigned b) { units.push_back({static_cast<unsigned char>(b), from, to}); };
  if (cp < 0x80) {
    add(cp);
  } else if (cp < 0x800) {
    add(0xC0 | (cp >> 6));
    add(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    add(0xE0 | (cp >> 12));
    add(0x80 | ((cp >> 6) & 0x3F));
    add(0x80 | (cp & 0x3F));
  } else {
    add(0xF0 | (cp >> 18));
    add(0x80 | ((cp >> 12) & 0x3F));
    add(0x80 | ((cp >> 6) & 0x3F));
    add(0x80 | (cp & 0x3F));
  }
}

// The character a two-byte JSON escape stands for, or 0.
char ShortEscape(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '/':
      return c;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

char ShortEscapeAt(std::string_view text, size_t i) {
  return text[i] == '\\' && i + 1 < text.size() ? ShortEscape(text[i + 1]) : 0;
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
std::vector<Unit> DecodedUnits(std::string_view text) {
  std::vector<Unit> units;
  units.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (auto unit = JsonUnicodeEscapeAt(text, i)) {
      i += DecodeUnicodeEscape(text, i, *unit, units);
    } else if (char c = ShortEscapeAt(text, i)) {
      units.push_back({static_cast<unsigned char>(c), i, i + 2});
      i += 2;
    } else {
      units.push_back({static_cast<unsigned char>(text[i]), i, i + 1});
      ++i;
    }
  }
  return units;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` read as percent-encoded: every "%XX" one byte, every other byte as
// it is.
std::vector<Unit> PercentDecodedUnits(std::string_view text) {
  std::vector<Unit> units;
  units.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      auto byte = static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      units.push_back({byte, i, i + 3});
      i += 3;
    } else {
      units.push_back({static_cast<unsigned char>(text[i]), i, i + 1});
      ++i;
    }
  }
  return units;
}

// Finds runs of the secret's characters in one reading of a text.
class RunFinder {
 public:
  explicit RunFinder(std::string_view secret) : secret_(secret.size()) {
    for (size_t j = 0; j < secret.size(); ++j) {
      secret_[j] = Fold(static_cast<unsigned char>(secret[j]));
      startsWith_[secret_[j]].push_back(j);
    }
  }

  // Marks in `hidden` the original bytes of every long enough run.
  void Mark(const std::vector<Unit>& units, std::vector<bool>& hidden) const {
    for (size_t i = 0; i < units.size();) {
      size_t run = LongestRunAt(units, i);
      if (run < kSecretRunLength) {
        ++i;
        continue;
      }
      for (size_t k = units[i].from; k < units[i + run - 1].to; ++k) hidden[k] = true;
      i += run;
    }
  }

 private:
  size_t LongestRunAt(const std::vector<Unit>& units, size_t i) const {
    size_t longest = 0;
    for (size_t j : startsWith_[Fold(units[i].byte)]) {
      size_t n = 0;
      while (i + n < units.size() && j + n < secret_.size() &&
             Fold(units[i + n].byte) == secret_[j + n])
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
  return std::string_view("/?#\"<>\\` \t\r\n").find(c) != std::string_view::npos;
}

}  // namespace

std::string RedactSecret(std::string_view text, std::string_view secret) {
  if (secret.size() < kSecretRunLength) return std::string(text);
  std::vector<bool> hidden(text.size(), false);
  RunFinder finder(secret);
  finder.Mark(RawUnits(text), hidden);
  if (text.find('\\') != std::string_view::npos) finder.Mark(DecodedUnits(text), hidden);
  if (text.find('%') != std::string_view::npos) finder.Mark(PercentDecodedUnits(text), hidden);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (!hidden[i]) {
      out += text[i++];
      continue;
    }
    out += kRedacted;
    while (i < text.size() && hidden[i]) ++i;
  }
  return out;
}

std::string RedactSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (const std::string& secret : secrets) out = RedactSecret(out, secret);
  return out;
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
