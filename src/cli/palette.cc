/*
 * Wraps text in terminal escape sequences, subject to one colour switch shared by the whole
 * process.
 */
#include "cli/palette.h"

#include <atomic>

namespace kelvra::cli {

namespace {

std::atomic<bool> colourOn{true};

}  // namespace

void SetColour(bool on) {
  colourOn = on;
}

std::string Style::Render(std::string_view text) const {
  // For accent the prefix is ESC[1;38;2;143;203;91m with colour on and ESC[1m with it off; dim
  // then gives plain text.
  if (!colourOn && !bold) return std::string(text);
  std::string out = bold ? "\x1b[1" : "\x1b[";
  if (colourOn) {
    out += bold ? ";" : "";
    out += "38;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b);
  }
  out += "m";
  out += text;
  out += "\x1b[0m";
  return out;
}

bool PixelColour(char letter, Style& colour) {
  switch (letter) {
    case 'G':
      colour = palette::green;
      return true;
    case 'C':
      colour = palette::cream;
      return true;
    default:
      return false;
  }
}

}  // namespace kelvra::cli
