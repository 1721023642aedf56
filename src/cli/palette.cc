#include "cli/palette.h"

namespace kelvra::cli {

std::string Style::Render(std::string_view text) const {
  std::string out = "\x1b[";
  if (bold) out += "1;";
  out += "38;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b) + "m";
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
