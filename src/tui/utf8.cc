/*
 * Cuts UTF-8 text into characters and checks them. LineRunes walks the text and asks FirstChar how
 * far the next character reaches; FirstChar takes the expected length from Utf8Length and leaves
 * the decoding of complete characters to CodePoint.
 */
#include "tui/utf8.h"

namespace kelvra::tui {

size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

long CodePoint(std::string_view c) {
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // Smallest value allowed per length, which rules out overlong forms: E0 80 80 decodes to 0,
  // under 0x800, and gives -1.
  static constexpr long kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c.empty() || c.size() > 4 || Utf8Length(static_cast<unsigned char>(c[0])) != c.size()) {
    return -1;
  }
  long cp = static_cast<unsigned char>(c[0]) & kLeadMask[c.size()];
  for (size_t i = 1; i < c.size(); ++i) {
    auto b = static_cast<unsigned char>(c[i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  if (cp < kMinimum[c.size()] || cp > 0x10FFFF || surrogate) return -1;
  return cp;
}

Utf8Char FirstChar(std::string_view s) {
  const size_t len = Utf8Length(static_cast<unsigned char>(s[0]));
  if (len == 0) return {1, -1};
  size_t have = 1;
  while (have < len && have < s.size() && (static_cast<unsigned char>(s[have]) & 0xC0) == 0x80)
    ++have;
  // E2 82 at the end of the text gives 0, but E2 82 41 gives 2, so 41 is read next as its own
  // character.
  if (have < len) return {have == s.size() ? 0 : have, -1};
  return {len, CodePoint(s.substr(0, len))};
}

bool IsControl(long cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
}

std::vector<std::string> LineRunes(std::string_view text) {
  std::vector<std::string> runes;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\r' || c == '\n' || c == '\t') {
      bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
      i += crlf ? 2 : 1;
      runes.emplace_back(" ");
      continue;
    }
    Utf8Char ch = FirstChar(text.substr(i));
    // No more bytes will come, so the cut-off rest counts as one broken character.
    if (ch.length == 0) ch.length = text.size() - i;
    if (ch.cp < 0) {
      runes.emplace_back(kReplacement);
    } else if (!IsControl(ch.cp)) {
      runes.emplace_back(text.substr(i, ch.length));
    }
    i += ch.length;
  }
  return runes;
}

}  // namespace kelvra::tui
