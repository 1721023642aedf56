/*
 * Decodes long string literals out of a JSON text before the parse and puts the values back while
 * the parser's events build the tree. LiftLongStrings runs first and shortens the text;
 * MovingBuilder then counts string literals in the same order and swaps in a lifted value where
 * the ordinals meet. When the parse fails, OriginalColumn uses the same records to correct the
 * reported column.
 */
#include "base/json_builder.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/json_writer.h"

namespace kelvra::json_detail {
namespace {

bool Between(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// Bytes of the well-formed UTF-8 character at s[i] (Unicode's table of
// well-formed byte sequences, as the parser checks it); 0 for none.
size_t WellFormedLength(std::string_view s, size_t i) {
  auto at = [&](size_t k) -> unsigned char {
    // Past the end this reads as 0, which no range below accepts, so a truncated character gives 0
    // without a length check of its own.
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
  };
  const unsigned char lead = at(0);
  auto tail = [&](size_t from, size_t to) {
    for (size_t k = from; k <= to; ++k)
      if (!Between(at(k), 0x80, 0xBF)) return false;
    return true;
  };
  if (Between(lead, 0xC2, 0xDF)) return tail(1, 1) ? 2 : 0;
  // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would encode
  // a surrogate. ED has to be tested before the E1 to EF range, which contains it.
  if (lead == 0xE0) return Between(at(1), 0xA0, 0xBF) && tail(2, 2) ? 3 : 0;
  if (lead == 0xED) return Between(at(1), 0x80, 0x9F) && tail(2, 2) ? 3 : 0;
  if (Between(lead, 0xE1, 0xEF)) return tail(1, 2) ? 3 : 0;
  if (lead == 0xF0) return Between(at(1), 0x90, 0xBF) && tail(2, 3) ? 4 : 0;
  if (lead == 0xF4) return Between(at(1), 0x80, 0x8F) && tail(2, 3) ? 4 : 0;
  if (Between(lead, 0xF1, 0xF3)) return tail(1, 3) ? 4 : 0;
  return 0;
}

// The code point of the \u escape (or surrogate pair of them) at s[i], and
// the bytes it takes; nothing for a malformed or lone half.
std::optional<std::pair<unsigned, size_t>> UnicodeEscape(std::string_view s, size_t i) {
  auto unit = JsonUnicodeEscapeAt(s, i);
  if (!unit || IsLowSurrogate(*unit)) return std::nullopt;
  if (!IsHighSurrogate(*unit)) return std::pair{*unit, size_t{6}};
  auto low = JsonUnicodeEscapeAt(s, i + 6);
  if (!low || !IsLowSurrogate(*low)) return std::nullopt;
  // For D83D followed by DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  return std::pair{0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00), size_t{12}};
}

// What lies between a literal's quotes, decoded; nothing when the parser
// would refuse it.
std::optional<std::string> Decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\\') {
      if (i + 1 < s.size() && s[i + 1] == 'u') {
        auto escape = UnicodeEscape(s, i);
        if (!escape) return std::nullopt;
        out += Utf8Encode(escape->first);
        i += escape->second;
      } else {
        const char simple = i + 1 < s.size() ? JsonShortEscape(s[i + 1]) : 0;
        if (simple == 0) return std::nullopt;
        out += simple;
        i += 2;
      }
    } else if (c < 0x20) {
      return std::nullopt;
    } else {
      const size_t n = c < 0x80 ? 1 : WellFormedLength(s, i);
      if (n == 0) return std::nullopt;
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

bool IsHighSurrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::vector<LiftedString> LiftLongStrings(std::string& text, size_t minBytes) {
  std::vector<LiftedString> lifted;
  size_t ordinal = 0;
  for (size_t open = text.find('"'); open != std::string::npos;
       open = text.find('"', open + 1), ++ordinal) {
    // A backslash skips two bytes, so an escaped quote does not end the literal. A backslash as
    // the last byte carries `close` past the end, hence >= in the test below.
    size_t close = open + 1;
    while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
    if (close >= text.size()) break;  // unterminated: the parser says so
    const size_t length = close - open - 1;
    if (length >= minBytes) {
      if (auto value = Decode(std::string_view(text).substr(open + 1, length))) {
        // Erased only after decoding, which reads these bytes. With minBytes 3, {"a":"xyz"}
        // becomes {"a":""} and records ordinal 1, closing quote at 6, 3 bytes removed.
        text.erase(open + 1, length);
        close = open + 1;
        lifted.push_back({ordinal, std::move(*value), close, length});
      }
    }
    open = close;
  }
  return lifted;
}

size_t OriginalColumn(std::string_view text, const std::vector<LiftedString>& lifted, size_t at,
                      size_t column) {
  at = std::min(at, text.size());
  const size_t lineStart = text.substr(0, at).rfind('\n');
  for (const LiftedString& l : lifted) {
    // Decode refuses raw control characters, so a lifted literal never held a newline and line
    // numbers stay right; only the column needs correcting. No newline before `at` means the first
    // line, where every earlier literal counts.
    const bool onTheLine = lineStart == std::string_view::npos || l.at > lineStart;
    if (l.at < at && onTheLine) column += l.removed;
  }
  return column;
}

std::string MovingBuilder::Take(std::string& read) {
  // Runs once for each string event, member names included; a skipped call would shift every later
  // ordinal. Entries are in ascending order, so only the next one needs checking.
  const size_t ordinal = strings_++;
  if (nextLifted_ < lifted_.size() && lifted_[nextLifted_].ordinal == ordinal)
    return std::move(lifted_[nextLifted_++].value);
  return std::move(read);
}

MovingBuilder::Json* MovingBuilder::Place(Json value) {
  if (open_.empty()) {
    root_ = std::move(value);
    return &root_;
  }
  Json& parent = *open_.back();
  if (parent.is_array()) {
    parent.push_back(std::move(value));
    return &parent.back();
  }
  // Finds the earlier member or creates a null one, so a duplicate name ends up with the last
  // value.
  Json& member = parent[key_];
  member = std::move(value);
  return &member;
}

}  // namespace kelvra::json_detail
