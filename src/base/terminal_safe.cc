#include "base/terminal_safe.h"

#include <utf8proc.h>

namespace kelvra {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr utf8proc_int32_t kZeroWidthJoiner = 0x200D;

void AppendEscape(std::string& out, const char* prefix, unsigned value, int digits) {
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// The Unicode Bidi_Control characters: they reorder what is drawn after them.
bool IsBidiControl(utf8proc_int32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

bool IsPictograph(utf8proc_int32_t cp) {
  return utf8proc_get_property(cp)->boundclass == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}

// The code point at s[i] and its length in bytes; a length of 0 or less for
// bytes that are not UTF-8.
utf8proc_ssize_t Next(std::string_view s, size_t i, utf8proc_int32_t& cp) {
  auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i);
  return utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
}

// Walks the text one code point at a time, remembering whether the last
// visible one was a pictograph, so a joiner inside an emoji sequence stays.
class Escaper {
 public:
  explicit Escaper(std::string_view s) : s_(s) { out_.reserve(s.size()); }

  std::string Run() {
    while (i_ < s_.size()) Step();
    return std::move(out_);
  }

 private:
  void Step() {
    auto byte = static_cast<unsigned char>(s_[i_]);
    if (byte == '\r') {
      out_ += '\n';
      i_ += s_.substr(i_, 2) == "\r\n" ? 2 : 1;
    } else if (byte < 0x80) {
      if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f)
        AppendEscape(out_, "\\x", byte, 2);
      else
        out_ += static_cast<char>(byte);
      ++i_;
    } else {
      Wide();
      return;
    }
    afterPictograph_ = false;
  }

  void Wide() {
    utf8proc_int32_t cp = -1;
    const utf8proc_ssize_t n = Next(s_, i_, cp);
    if (n <= 0) {
      AppendEscape(out_, "\\x", static_cast<unsigned char>(s_[i_]), 2);
      afterPictograph_ = false;
      ++i_;
      return;
    }
    if (cp <= 0x9f || IsBidiControl(cp) || (cp == kZeroWidthJoiner && !JoinsEmoji(n)))
      AppendEscape(out_, "\\u", static_cast<unsigned>(cp), 4);
    else
      out_.append(s_.substr(i_, static_cast<size_t>(n)));
    // Variation selectors and skin tones extend the pictograph before them.
    if (utf8proc_get_property(cp)->boundclass != UTF8PROC_BOUNDCLASS_EXTEND)
      afterPictograph_ = IsPictograph(cp);
    i_ += static_cast<size_t>(n);
  }

  // A joiner of `length` bytes at i_ between two pictographs.
  bool JoinsEmoji(utf8proc_ssize_t length) const {
    const size_t after = i_ + static_cast<size_t>(length);
    utf8proc_int32_t next = -1;
    return afterPictograph_ && after < s_.size() && Next(s_, after, next) > 0 && IsPictograph(next);
  }

  std::string_view s_;
  size_t i_ = 0;
  bool afterPictograph_ = false;
  std::string out_;
};

}  // namespace

std::string TerminalSafe(std::string_view s) {
  return Escaper(s).Run();
}

}  // namespace kelvra
