/*
 * Turns text or a single char into a quoted, escaped form, and an errno value into message text.
 * Quote walks its input one UTF-8 character at a time and hands each to AppendEscaped, which picks
 * a short escape, a hex escape or the bytes unchanged.
 */
#include "base/quote.h"

#include <cstring>

#include <utf8proc.h>

namespace kelvra {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  out += prefix;
  // Starts at the highest digit, so small values are zero-padded: 0xe9 with 4 digits gives 00e9.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

bool IsPrintable(utf8proc_int32_t cp) {
  // The plain space is itself in category ZS and would otherwise be escaped, as U+00A0 is.
  if (cp == ' ') return true;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return false;
    default:
      return true;
  }
}

// Appends the escape for one character or byte; `delim` is the quote in use.
void AppendEscaped(std::string& out, utf8proc_int32_t cp, std::string_view bytes, char delim) {
  if (cp == delim || cp == '\\') {
    out += '\\';
    out += static_cast<char>(cp);
    return;
  }
  switch (cp) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  // Tested before the control range, which -1 would also satisfy, printing every undecodable byte
  // as \xff instead of its own value.
  if (cp < 0) {
    AppendHex(out, "\\x", static_cast<unsigned char>(bytes[0]), 2);
  } else if (cp < ' ' || cp == 0x7f) {
    AppendHex(out, "\\x", static_cast<unsigned>(cp), 2);
  } else if (IsPrintable(cp)) {
    out += bytes;
  } else if (cp < 0x10000) {
    AppendHex(out, "\\u", static_cast<unsigned>(cp), 4);
  } else {
    AppendHex(out, "\\U", static_cast<unsigned>(cp), 8);
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    utf8proc_int32_t cp = -1;
    auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i);
    utf8proc_ssize_t n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    // An ill-formed sequence advances by one byte, so the loop always progresses and decoding
    // resumes at the next byte.
    size_t len = n > 0 ? static_cast<size_t>(n) : 1;
    AppendEscaped(out, n > 0 ? cp : -1, s.substr(i, len), '"');
    i += len;
  }
  out += '"';
  return out;
}

std::string QuoteChar(char c) {
  std::string out = "'";
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80)
    AppendHex(out, "\\u", byte, 4);  // a lone byte read as the code point
  else
    AppendEscaped(out, byte, std::string_view(&c, 1), '\'');
  out += '\'';
  return out;
}

std::string ErrnoText(int errnum) {
  std::string text = std::strerror(errnum);
  // Lowers the first letter only when the second character sorts after 'Z': "No such file" becomes
  // "no such file", while "I/O error" keeps its capital.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] > 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace kelvra
