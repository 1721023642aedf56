/*
 * Turns pictures made of pixel letters into terminal text. pixelLines takes the rows in pairs,
 * PixelAt classifies the two cells of each column and Glyph picks one half-block character for
 * them, so a character cell shows two pixels. The wordmark already consists of blocks, so
 * wordmarkLines only colours it and adds the line below. Logo stacks both parts with their
 * margins; it does not consult fitsMascot, so choosing the compact form is up to the caller.
 */
#include "cli/logo/logo.h"

#include <algorithm>

#include "base/text_width.h"
#include "build_settings.h"
#include "cli/palette.h"

namespace kelvra::logo {
namespace {

using cli::Style;

// Row colours of the wordmark, top to bottom.
constexpr Style kWordmarkColours[5] = {
    {0xC9, 0xE8, 0x9B, true}, {0xA8, 0xD8, 0x73, true}, {0x8F, 0xCB, 0x5B, true},
    {0x6F, 0xAE, 0x47, true}, {0x4F, 0x92, 0x38, true},
};
constexpr Style kPoweredBy{0x6E, 0x7B, 0x6C, false};
constexpr Style kDomain{0x5F, 0xCF, 0x80, false};

struct Pixel {
  bool filled = false;
  bool coloured = false;  // a letter without a palette colour is filled but plain
  char letter = ' ';
  Style colour{};
};

// A column past the end of the row reads as blank, so rows of different lengths can be paired
// without padding.
Pixel PixelAt(const std::string& row, size_t column) {
  Pixel p;
  if (column >= row.size() || row[column] == ' ') return p;
  p.filled = true;
  p.letter = row[column];
  p.coloured = cli::PixelColour(p.letter, p.colour);
  return p;
}

// Plane "38" sets the foreground and "48" the background: kDomain with "38" gives
// "38;2;95;207;128".
std::string Sgr(const Style& s, const char* plane) {
  return std::string(plane) + ";2;" + std::to_string(s.r) + ";" + std::to_string(s.g) + ";" +
         std::to_string(s.b);
}

// `glyph` in foreground `fg`, over background `bg` when there is one.
std::string Paint(std::string_view glyph, const Style& fg, const Style* bg) {
  if (bg == nullptr) return fg.Render(glyph);
  return "\x1b[" + Sgr(fg, "38") + ";" + Sgr(*bg, "48") + "m" + std::string(glyph) + "\x1b[0m";
}

// The glyph for one column of a pair of pixel rows.
std::string Glyph(const Pixel& up, const Pixel& down, bool color) {
  if (!up.filled && !down.filled) return " ";
  if (!up.filled) return color && down.coloured ? Paint("▄", down.colour, nullptr) : "▄";
  if (down.filled && down.letter == up.letter) {
    return color && up.coloured ? Paint("█", up.colour, nullptr) : "█";
  }
  // Reached when the lower pixel is blank or of another letter. That lower pixel can only show as
  // a background colour, so without colour both cases look alike.
  if (!color || !up.coloured) return "▀";
  return Paint("▀", up.colour, down.filled && down.coloured ? &down.colour : nullptr);
}

void TrimTrailingBlanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

}  // namespace

const std::array<std::string, 5>& wordmark() {
  static const std::array<std::string, 5> rows = {
      "█   █ █████ █     █   █ ████   ███ ", "█  █  █     █     █   █ █   █ █   █",
      "███   ████  █     █   █ ████  █████", "█  █  █     █      █ █  █  █  █   █",
      "█   █ █████ █████   █   █   █ █   █",
  };
  return rows;
}

std::vector<std::string> pixelLines(const std::vector<std::string>& rows, bool color) {
  std::vector<std::string> pixels = rows;
  if (pixels.size() % 2 == 1) pixels.emplace_back();
  std::vector<std::string> lines;
  for (size_t i = 0; i < pixels.size(); i += 2) {
    const std::string& up = pixels[i];
    const std::string& down = pixels[i + 1];
    std::string line;
    for (size_t c = 0; c < std::max(up.size(), down.size()); ++c) {
      line += Glyph(PixelAt(up, c), PixelAt(down, c), color);
    }
    // Glyph returns blank cells as bare spaces, without escape codes, so they are found at the end
    // of coloured lines too.
    TrimTrailingBlanks(line);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> wordmarkLines(const std::array<std::string, 5>& rows,
                                       std::string_view domain, bool color) {
  std::vector<std::string> lines;
  size_t width = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    lines.push_back(color ? kWordmarkColours[i].Render(rows[i]) : rows[i]);
    // Counted in characters on the plain row: "█" takes several bytes in UTF-8, and escape codes
    // take no column.
    width = std::max(width, RuneCount(rows[i]));
  }
  const std::string poweredBy = "powered by ";
  size_t length = RuneCount(poweredBy) + RuneCount(domain);
  // The lengths are unsigned, so the test comes before the subtraction. The built-in rows are 35
  // columns wide and "powered by " takes 11, so a domain of 10 characters gets 14 blanks in front.
  std::string line(width > length ? width - length : 0, ' ');
  line += color ? kPoweredBy.Render(poweredBy) + kDomain.Render(domain)
                : poweredBy + std::string(domain);
  lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> wordmarkLines(bool color) {
  return wordmarkLines(wordmark(), build::kMakerDomain, color);
}

std::string Logo(bool color, bool compact) {
  std::string out;
  if (!compact) {
    for (const auto& row : pixelLines(mascot(), color)) out += " " + row + "\n";
    out += "\n";
  }
  for (const auto& row : wordmarkLines(color)) out += "  " + row + "\n";
  return out;
}

bool fitsMascot(const Output& out, const chat::SizeQuery& size) {
  if (out.Fd() < 0) return false;
  auto known = size(out.Fd());
  // An unknown size counts as too small.
  return known && known->columns >= 60 && known->rows >= 24;
}

}  // namespace kelvra::logo
