#include "base/text_width.h"

#include <utf8proc.h>

namespace kelvra {
namespace {

// Decodes the code point at s[i] and advances i; invalid bytes give -1 and
// advance by one.
utf8proc_int32_t NextRune(std::string_view s, size_t& i) {
  utf8proc_int32_t cp = -1;
  auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i);
  utf8proc_ssize_t n = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  i += n > 0 ? static_cast<size_t>(n) : 1;
  return n > 0 ? cp : -1;
}

}  // namespace

size_t RuneCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) NextRune(s, i);
  return count;
}

size_t DisplayWidth(std::string_view s) {
  size_t width = 0;
  for (size_t i = 0; i < s.size();) {
    utf8proc_int32_t cp = NextRune(s, i);
    if (cp < 0) {
      width += 1;  // shown as a replacement character
    } else if (cp >= 0x20) {
      int w = utf8proc_charwidth(cp);
      width += w > 0 ? static_cast<size_t>(w) : 0;
    }
  }
  return width;
}

std::string PadRight(std::string_view s, size_t width) {
  std::string out(s);
  if (size_t n = RuneCount(s); n < width) out.append(width - n, ' ');
  return out;
}

std::string PadLeft(std::string_view s, size_t width) {
  size_t n = RuneCount(s);
  std::string out(n < width ? width - n : 0, ' ');
  out += s;
  return out;
}

}  // namespace kelvra
