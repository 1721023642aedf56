#include "base/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/json_builder.h"
#include "base/strings.h"

namespace kelvra {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  if (n == 2 && b < 0xC2) return 0;  // overlong
  if (n == 3) {
    unsigned cp = ((b & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;  // overlong or surrogate
  }
  if (n == 4) {
    unsigned cp = ((b & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
  }
  return n;
}

// Bytes that can be copied as they are: printable ASCII other than the
// quote, the backslash and the HTML-sensitive characters.
constexpr bool PlainByte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

void AppendEscapedAscii(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    default:
      AppendUnicodeEscape(out, c);
      break;  // other controls and < > &
  }
}

void AppendString(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t run = i;
    while (run < s.size() && PlainByte(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      AppendEscapedAscii(out, c);
      ++i;
      continue;
    }
    size_t n = Utf8SequenceLength(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    std::string_view seq = s.substr(i, n);
    if (seq == "\xE2\x80\xA8")
      out += "\\u2028";
    else if (seq == "\xE2\x80\xA9")
      out += "\\u2029";
    else
      out += seq;
    i += n;
  }
  out += '"';
}

class Writer {
 public:
  explicit Writer(JsonStyle style) : indented_(style == JsonStyle::Indented) {}

  Result<void> Write(const Json& v, int depth) {
    switch (v.type()) {
      case Json::value_t::object:
        return WriteObject(v, depth);
      case Json::value_t::array:
        return WriteArray(v, depth);
      case Json::value_t::string:
        AppendString(out_, v.get_ref<const std::string&>());
        break;
      case Json::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        break;
      case Json::value_t::number_integer:
        out_ += std::to_string(v.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned:
        out_ += std::to_string(v.get<std::uint64_t>());
        break;
      case Json::value_t::number_float: {
        auto text = FormatJsonNumber(v.get<double>());
        if (!text) return Fail(text.error());
        out_ += *text;
        break;
      }
      default:
        out_ += "null";
        break;  // null, discarded, binary
    }
    return {};
  }

  std::string Take() { return std::move(out_); }

 private:
  void Newline(int depth) {
    if (!indented_) return;
    out_ += '\n';
    out_.append(static_cast<size_t>(depth) * 2, ' ');
  }

  // nlohmann's default object is a std::map, so iteration is already in
  // ascending byte order of the member names.
  Result<void> WriteObject(const Json& v, int depth) {
    if (v.empty()) {
      out_ += "{}";
      return {};
    }
    out_ += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out_ += ',';
      first = false;
      Newline(depth + 1);
      AppendString(out_, it.key());
      out_ += indented_ ? ": " : ":";
      if (auto r = Write(it.value(), depth + 1); !r) return r;
    }
    Newline(depth);
    out_ += '}';
    return {};
  }

  Result<void> WriteArray(const Json& v, int depth) {
    if (v.empty()) {
      out_ += "[]";
      return {};
    }
    out_ += '[';
    bool first = true;
    for (const auto& element : v) {
      if (!first) out_ += ',';
      first = false;
      Newline(depth + 1);
      if (auto r = Write(element, depth + 1); !r) return r;
    }
    Newline(depth);
    out_ += ']';
    return {};
  }

  bool indented_;
  std::string out_;
};

// The value of a hexadecimal digit, or nothing.
std::optional<unsigned> HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace

std::optional<unsigned> JsonUnicodeEscapeAt(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    auto digit = HexDigit(text[k]);
    if (!digit) return std::nullopt;
    unit = unit * 16 + *digit;
  }
  return unit;
}

char JsonShortEscape(char c) {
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

std::string Utf8Encode(unsigned cp) {
  std::string out;
  auto add = [&out](unsigned b) { out += static_cast<char>(b); };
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
  return out;
}

Result<std::string> FormatJsonNumber(double value) {
  if (std::isnan(value)) return Fail("json: unsupported value: NaN");
  if (std::isinf(value))
    return Fail(value > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
  double magnitude = std::fabs(value);
  bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  char buf[64];
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, end);
  // Exponents are written with at least one digit: e-07 becomes e-7.
  if (auto e = text.find("e-0"); exponent && e != std::string::npos && e + 3 < text.size()) {
    text.erase(e + 2, 1);
  }
  return text;
}

Result<std::string> WriteJson(const Json& value, JsonStyle style) {
  Writer writer(style);
  if (auto r = writer.Write(value, 0); !r) return Fail(r.error());
  return writer.Take();
}

namespace {

// Deeper nesting than any real answer, settings file or schema uses (they
// stay within a few dozen levels), yet shallow enough that every recursion
// over a parsed value (copying, writing, report and schema walks) stays
// within a few hundred kilobytes of stack: a 1 MiB Windows main thread and
// ASan's larger frames both have room. The indented form of the deepest
// value allowed stays below a megabyte.
constexpr size_t kMaxDepth = 512;

using json_detail::IsHighSurrogate;
using json_detail::IsLowSurrogate;

// Strings from this long are decoded before the parse (see json_builder.h).
constexpr size_t kLiftFrom = 64 * 1024;

// What one pass over the text finds before it is parsed.
struct Survey {
  size_t deepest = 0;  // nesting of arrays and objects, strings skipped
  // Offsets of \u escapes naming half a surrogate pair without the other half.
  std::vector<size_t> loneSurrogates;
};

// Length of the escape at text[i] (a backslash inside a string), noting a
// lone surrogate half.
size_t EscapeLength(std::string_view text, size_t i, Survey& survey) {
  auto unit = JsonUnicodeEscapeAt(text, i);
  if (!unit) return 2;
  if (IsHighSurrogate(*unit)) {
    auto next = JsonUnicodeEscapeAt(text, i + 6);
    if (next && IsLowSurrogate(*next)) return 12;
  }
  if (IsHighSurrogate(*unit) || IsLowSurrogate(*unit)) survey.loneSurrogates.push_back(i);
  return 6;
}

Survey SurveyJson(std::string_view text) {
  Survey survey;
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (inString && c == '\\') {
      i += EscapeLength(text, i, survey);
      continue;
    }
    if (c == '"') {
      inString = !inString;
    } else if (!inString && (c == '[' || c == '{')) {
      survey.deepest = std::max(survey.deepest, ++depth);
    } else if (!inString && (c == ']' || c == '}') && depth > 0) {
      --depth;
    }
    ++i;
  }
  return survey;
}

// `text` with each lone surrogate escape written as U+FFFD, the character
// mainstream decoders put in its place.
std::string ReplaceLoneSurrogates(std::string_view text, const std::vector<size_t>& offsets) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t at : offsets) {
    out.append(text.substr(copied, at - copied));
    out += "\\ufffd";
    copied = at + 6;
  }
  out.append(text.substr(copied));
  return out;
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] " and
// quotes everything it read of a bad token, which may be megabytes.
std::string ParseErrorText(const std::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    if (auto close = text.find("] "); close != std::string_view::npos)
      text.remove_prefix(close + 2);
  }
  return "invalid JSON: " + std::string(CutUtf8(text, kQuotedTextLimit));
}

// The message of a parse of a text with long strings taken out, its column
// counted as in the whole text.
std::string WithOriginalColumn(const Json::parse_error& e, std::string_view text,
                               const std::vector<json_detail::LiftedString>& lifted) {
  std::string message = e.what();
  const std::string_view marker = ", column ";
  const size_t from = message.find(marker);
  if (lifted.empty() || from == std::string::npos) return message;
  const size_t digits = from + marker.size();
  const size_t end = message.find(':', digits);
  size_t column = 0;
  std::from_chars(message.data() + digits, message.data() + end, column);
  return message.replace(digits, end - digits,
                         std::to_string(json_detail::OriginalColumn(text, lifted, e.byte, column)));
}

Result<Json> Parse(std::string_view text, std::vector<json_detail::LiftedString> lifted) {
  try {
    Json value;
    json_detail::MovingBuilder builder(value, lifted);
    Json::sax_parse(text, &builder);
    return value;
  } catch (const Json::parse_error& e) {
    return Fail(ParseErrorText(std::runtime_error(WithOriginalColumn(e, text, lifted))));
  } catch (const Json::exception& e) {
    return Fail(ParseErrorText(e));
  }
}

}  // namespace

Result<Json> ParseJson(std::string_view text) {
  Survey survey = SurveyJson(text);
  if (survey.deepest > kMaxDepth)
    return Fail("invalid JSON: nested deeper than " + std::to_string(kMaxDepth) + " levels");
  if (survey.loneSurrogates.empty()) return Parse(text, {});
  return Parse(ReplaceLoneSurrogates(text, survey.loneSurrogates), {});
}

Result<Json> ParseJsonConsuming(std::string&& text) {
  std::string owned = std::move(text);
  Survey survey = SurveyJson(owned);
  if (survey.deepest > kMaxDepth)
    return Fail("invalid JSON: nested deeper than " + std::to_string(kMaxDepth) + " levels");
  if (!survey.loneSurrogates.empty()) owned = ReplaceLoneSurrogates(owned, survey.loneSurrogates);
  std::vector<json_detail::LiftedString> lifted = json_detail::LiftLongStrings(owned, kLiftFrom);
  return Parse(owned, std::move(lifted));
}

}  // namespace kelvra
