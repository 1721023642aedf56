#include "base/terminal_safe.h"

#include <utf8proc.h>

namespace kelvra {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendEscape(std::string& out, const char* prefix, unsigned value, int digits) {
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string TerminalSafe(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto byte = static_cast<unsigned char>(s[i]);
    if (byte == '\r') {
      out += '\n';
      i += s.substr(i, 2) == "\r\n" ? 2 : 1;
      continue;
    }
    if (byte < 0x80) {
      if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f)
        AppendEscape(out, "\\x", byte, 2);
      else
        out += static_cast<char>(byte);
      ++i;
      continue;
    }
    utf8proc_int32_t cp = -1;
    auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i);
    utf8proc_ssize_t n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      AppendEscape(out, "\\x", byte, 2);
      ++i;
    } else {
      if (cp <= 0x9f)
        AppendEscape(out, "\\u", static_cast<unsigned>(cp), 4);
      else
        out.append(s.substr(i, static_cast<size_t>(n)));
      i += static_cast<size_t>(n);
    }
  }
  return out;
}

}  // namespace kelvra
