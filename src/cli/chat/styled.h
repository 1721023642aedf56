// Styled text measured, wrapped and cut by terminal columns. Text is kept as
// runs of one style each until it is drawn, so a wrapped or cut line carries
// complete escape sequences and the measuring never sees one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/palette.h"

namespace kelvra::chat {

// A run of text in one style, or plain. The text holds no control
// characters: outside text is made terminal-safe before it becomes a span.
struct Span {
  std::string text;
  std::optional<cli::Style> style;
};
using Spans = std::vector<Span>;

// Columns between tab stops, as terminals set them.
constexpr size_t kTabStop = 8;

// The spans drawn: each non-empty span in its style.
std::string Render(const Spans& spans);

// The spans cut after at most `width` columns.
Spans Cut(const Spans& spans, int width);

// The spans cut after at most `width` columns; when anything had to go, the
// last column holds "…" in the style of the text it ends.
Spans CutWithEllipsis(const Spans& spans, int width);

// The spans broken into lines of at most `width` columns (at least 1): at
// blanks where possible, inside a word longer than the width. Tabs first
// become blanks up to the next multiple of eight columns. Blanks at a break
// are dropped; leading blanks of the text stay. Line feeds in the text start
// new lines. A line begun by a break starts with `hang` plain blanks (fewer
// when the width leaves no column beside them). Always at least one line.
std::vector<Spans> Wrap(const Spans& spans, int width, int hang = 0);

// The spans without blanks at their end.
Spans TrimRight(Spans spans);

}  // namespace kelvra::chat
