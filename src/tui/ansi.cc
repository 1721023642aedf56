#include "tui/ansi.h"

#include "base/text_width.h"

namespace kelvra::tui {
namespace {

// The length of the escape sequence at the start of `s` (which begins with
// ESC): CSI up to its final byte, OSC up to BEL or ST, else Esc and one byte.
size_t EscapeLength(std::string_view s) {
  if (s.size() < 2) return s.size();
  if (s[1] == '[') {
    size_t i = 2;
    while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) ++i;
    return i < s.size() ? i + 1 : s.size();
  }
  if (s[1] == ']') {
    for (size_t i = 2; i < s.size(); ++i) {
      if (s[i] == '\a') return i + 1;
      if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
    }
    return s.size();
  }
  return 2;
}

// The length of the UTF-8 character at the start of `s` (1 for a stray byte).
size_t RuneLength(std::string_view s) {
  auto lead = static_cast<unsigned char>(s[0]);
  size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return n <= s.size() ? n : 1;
}

// Walks `s` piece by piece: each escape sequence (width 0, escape = true) or
// character with its display width.
template <class Visit>
void Walk(std::string_view s, Visit visit) {
  for (size_t i = 0; i < s.size();) {
    bool escape = s[i] == '\x1b';
    size_t n = escape ? EscapeLength(s.substr(i)) : RuneLength(s.substr(i));
    std::string_view piece = s.substr(i, n);
    if (!visit(piece, escape, escape ? 0 : DisplayWidth(piece))) return;
    i += n;
  }
}

}  // namespace

size_t VisibleWidth(std::string_view s) {
  size_t width = 0;
  Walk(s, [&](std::string_view, bool, size_t w) {
    width += w;
    return true;
  });
  return width;
}

std::string Truncate(std::string_view s, size_t width) {
  std::string out;
  out.reserve(s.size());
  size_t used = 0;
  bool full = false;
  Walk(s, [&](std::string_view piece, bool escape, size_t w) {
    if (!escape) {
      full = full || used + w > width;
      if (full) return true;
      used += w;
    }
    out += piece;
    return true;
  });
  return out;
}

}  // namespace kelvra::tui
