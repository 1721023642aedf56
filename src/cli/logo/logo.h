// The program's face: the pixel-art mascot drawn with half blocks, the
// block-letter wordmark with its powered-by line, and the two together.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream.h"
#include "cli/chat/terminal.h"

namespace kelvra::logo {

// 43 pixel rows, 30 to 55 pixels long, each starting with a blank and none
// ending in one: 22 text rows of at most 55 columns.
const std::vector<std::string>& mascot();

// The product word in 5×5 block letters ("█" or blank), one blank column
// between letters; every row has the same length.
const std::array<std::string, 5>& wordmark();

// Pixel rows as text rows, two pixel rows per text row: "█" for two pixels
// of one letter, "▀" for an upper pixel (the lower one, if any, behind it),
// "▄" for a lower pixel alone. With `color`, every glyph carries its letters'
// colours. Trailing blanks are removed.
std::vector<std::string> pixelLines(const std::vector<std::string>& rows, bool color);

// The wordmark's five rows (bold, each in its own colour with `color`) and
// the powered-by line ending flush with the wordmark's right edge.
std::vector<std::string> wordmarkLines(bool color);
// The same for any five rows and web domain.
std::vector<std::string> wordmarkLines(const std::array<std::string, 5>& rows,
                                       std::string_view domain, bool color);

// The mascot (rows after one blank), an empty line and the wordmark (rows
// after two blanks); only the wordmark when `compact`. Ends in a line break.
std::string Logo(bool color, bool compact);

// True when `out` is a terminal of at least 60 columns and 24 rows.
bool fitsMascot(const Output& out, const chat::SizeQuery& size = platform::TerminalSize);

}  // namespace kelvra::logo
