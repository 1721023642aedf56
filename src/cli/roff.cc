// Text made safe for roff: what the man page writer puts on body lines.
#include <cstdint>
#include <cstdio>

#include "cli/man_page.h"

namespace kelvra::cli {
namespace {

// The code point starting at `at` and its length in bytes; malformed UTF-8
// reads as U+FFFD one byte at a time.
std::pair<std::uint32_t, size_t> DecodeUtf8(std::string_view s, size_t at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (lead < 0x80) return {lead, 1};
  if (length == 1 || at + length > s.size()) return {0xFFFD, 1};
  std::uint32_t cp = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(s[at + k]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (next & 0x3F);
  }
  return {cp, length};
}

std::string UnicodeEscape(std::uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\[u%04X]", static_cast<unsigned>(cp));
  return buf;
}

bool StartsWord(std::string_view s, size_t at) {
  if (at == 0) return true;
  const char before = s[at - 1];
  return before == ' ' || before == '(' || before == '[' || before == '"' || before == '=';
}

// Escapes one line; `code` sets every dash as a minus sign, as in command
// lines the reader may copy. In text, a span in backticks is such a command
// and is set in bold.
std::string EscapeLine(std::string_view line, bool code) {
  std::string out;
  bool span = false;
  for (size_t at = 0; at < line.size();) {
    auto [cp, length] = DecodeUtf8(line, at);
    if (cp == '\\') {
      out += "\\e";
    } else if (cp == '-') {
      out += code || span || StartsWord(line, at) ? "\\-" : "-";
    } else if (cp == '`' && !code && (span || line.find('`', at + 1) != std::string_view::npos)) {
      out += span ? "\\fR" : "\\fB";
      span = !span;
    } else if (cp == '`') {
      out += "\\(ga";
    } else if (cp == '\'' && code) {
      out += "\\(aq";
    } else if (cp == '\t') {
      out += ' ';
    } else if (cp >= 0x80) {
      out += UnicodeEscape(cp);
    } else if (cp >= 0x20 && cp != 0x7F) {
      out += static_cast<char>(cp);
    }
    at += length;
  }
  // A line starting with a dot or an apostrophe would be read as a request.
  if (out.starts_with('.') || out.starts_with('\'')) out.insert(0, "\\&");
  return out;
}

template <typename EachLine>
void ForEachLine(std::string_view text, EachLine each) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    each(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string RoffText(std::string_view text) {
  std::string out;
  ForEachLine(text, [&](std::string_view line) {
    // Leading blanks would break the filled paragraph; an empty line starts
    // a new one.
    line = TrimBlanks(line);
    out += line.empty() ? ".PP" : EscapeLine(line, false);
    out += '\n';
  });
  return out;
}

std::string RoffCode(std::string_view text) {
  std::string out;
  ForEachLine(text, [&](std::string_view line) {
    line = TrimBlanks(line);
    if (!line.empty()) out += EscapeLine(line, true) + "\n";
  });
  return out;
}

std::string RoffArgument(std::string_view text) {
  std::string out = EscapeLine(text, false);
  for (size_t at; (at = out.find('"')) != std::string::npos;) out.replace(at, 1, "\\(dq");
  return "\"" + out + "\"";
}

}  // namespace kelvra::cli
