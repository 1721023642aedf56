// The program's colours: 24-bit foreground styles, some bold.
#pragma once

#include <string>
#include <string_view>

namespace kelvra::cli {

struct Style {
  unsigned char r, g, b;
  bool bold;
  // `text` wrapped in the escape sequences of this style: its colour unless
  // colour is off for the process, and bold when the style is.
  std::string Render(std::string_view text) const;
};

// Turns colour on or off for every style in the process (off for NO_COLOR);
// on until the entry says otherwise.
void SetColour(bool on);

namespace palette {
inline constexpr Style accent{0x8F, 0xCB, 0x5B, true};
inline constexpr Style dim{0x8E, 0x9C, 0x8C, false};
inline constexpr Style warn{0xD9, 0xB5, 0x4E, false};
inline constexpr Style cream{0xEC, 0xE4, 0xC8, false};
inline constexpr Style creamBold{0xEC, 0xE4, 0xC8, true};
inline constexpr Style green{0x5F, 0xCF, 0x80, false};
inline constexpr Style greenBold{0x5F, 0xCF, 0x80, true};
inline constexpr Style lime{0xA8, 0xD8, 0x73, false};
inline constexpr Style muted{0x6E, 0x7B, 0x6C, false};
inline constexpr Style rule{0x3E, 0x5A, 0x45, false};
inline constexpr Style amber{0xE0, 0xB8, 0x5A, false};
}  // namespace palette

// The colour of a logo pixel letter: "G" green, "C" cream; other letters have
// none (returned false).
bool PixelColour(char letter, Style& colour);

}  // namespace kelvra::cli
