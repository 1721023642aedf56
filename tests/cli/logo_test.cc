// The program's face as golden text: half-block rendering, the wordmark and
// the whole logo, with colour on and off.
#include <gtest/gtest.h>

#include <regex>

#include "base/stream.h"
#include "base/text_width.h"
#include "build_settings.h"
#include "cli/logo/logo.h"
#include "support/build_texts.h"

namespace kelvra::logo {
namespace {

using kelvra::testing::CompactLogo;
using kelvra::testing::PoweredByLine;

// Escape sequences of the palette's colours, as the renderer writes them.
const std::string kGreen = "\x1b[38;2;95;207;128m";
// Each colour is written as 38;2;red;green;blue, the true-colour form that sets the foreground.
const std::string kCream = "\x1b[38;2;236;228;200m";
// One sequence sets both colours: 38 the foreground, 48 the background. On ▀ the foreground paints
// the upper pixel and the background the lower one, so this is green above cream.
const std::string kGreenOnCream = "\x1b[38;2;95;207;128;48;2;236;228;200m";
const std::string kCreamOnGreen = "\x1b[38;2;236;228;200;48;2;95;207;128m";
const std::string kReset = "\x1b[0m";

// One green glyph with its own reset. The expected rows keep blanks outside such wrappers, so an
// empty cell must come out uncoloured.
std::string G(const std::string& glyph) {
  return kGreen + glyph + kReset;
}
std::string C(const std::string& glyph) {
  return kCream + glyph + kReset;
}

// Two pixel rows fold into one text line, column by column: the same letter twice gives █, an
// upper pixel alone ▀, a lower one alone ▄. In the first case " GC" lies over " G", so column 1 is
// a green █ and column 2 a cream ▀; the third row, "C C", has no partner and becomes "▀ ▀".
TEST(PixelLines, GoldenRows) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    // Without colour, two different letters in one cell can only be shown as ▀, so the lower pixel
    // is lost here.
    std::vector<std::string> plain;
    std::vector<std::string> coloured;
  } cases[] = {
      {"odd row count: the last row sits over an empty one",
       {" GC", " G", "C C"},
       {" █▀", "▀ ▀"},
       {" " + G("█") + C("▀"), C("▀") + " " + C("▀")}},
      {"different letters stacked",
       {"GC", "CG"},
       {"▀▀"},
       {kGreenOnCream + "▀" + kReset + kCreamOnGreen + "▀" + kReset}},
      {"lower pixel alone", {"  ", " C"}, {" ▄"}, {" " + C("▄")}},
      {"short rows: missing pixels are empty, trailing blanks go",
       {"G", "G G  "},
       {"█ ▄"},
       {G("█") + " " + G("▄")}},
      {"both rows empty", {"   ", ""}, {""}, {""}},
      {"no rows", {}, {}, {}},
  };
  // Two blank rows still give one empty line, while no rows give no lines at all; both must hold
  // in either mode.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pixelLines(c.rows, false), c.plain);
    EXPECT_EQ(pixelLines(c.rows, true), c.coloured);
  }
}

TEST(Mascot, KeepsTheBoundsTheHeaderDependsOn) {
  const auto& rows = mascot();
  // An odd count, so the last row is drawn over an empty one: 43 rows make 22 lines.
  ASSERT_EQ(rows.size(), 43u);
  size_t widest = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string& row = rows[i];
    EXPECT_GE(row.size(), 29u);
    EXPECT_LE(row.size(), 55u);
    // The first column stays blank and the last one is inked, so a row's size is its drawn width
    // without trailing padding.
    EXPECT_EQ(row.front(), ' ');
    EXPECT_NE(row.back(), ' ');
    widest = std::max(widest, row.size());
    bool green = row.find('G') != std::string::npos;
    bool cream = row.find('C') != std::string::npos;
    EXPECT_EQ(row.find_first_not_of(" GC"), std::string::npos);
    // Green fills rows 0 to 25 and cream rows 22 to 42, so the four rows 22 to 25 hold both
    // letters.
    EXPECT_EQ(green, i <= 25);
    EXPECT_EQ(cream, i >= 22);
  }
  EXPECT_EQ(widest, 55u);
  auto lines = pixelLines(rows, false);
  ASSERT_EQ(lines.size(), 22u);
  size_t columns = 0;
  // Measured in columns, not bytes: a half block takes three bytes in UTF-8 but one column.
  for (const auto& line : lines) columns = std::max(columns, DisplayWidth(line));
  EXPECT_EQ(columns, 55u);
}

TEST(Wordmark, FiveEqualRowsOfFiveByFiveLetters) {
  const auto& rows = wordmark();
  for (const auto& row : rows) {
    // Six letters of five columns and five gaps between them: 30 + 5 = 35.
    EXPECT_EQ(RuneCount(row), 35u) << row;
    // Ink in the first column of every row, so the wordmark has no indentation of its own.
    EXPECT_EQ(row.find_first_not_of(" "), 0u);
    // Only full blocks and blanks, one blank column between letters.
    std::string cells = std::regex_replace(row, std::regex("█"), "#");
    // With each three-byte block turned into one '#', an index into cells is a column number.
    EXPECT_EQ(cells.find_first_not_of(" #"), std::string::npos) << row;
    // Visits columns 5, 11, 17, 23 and 29, the gaps after the first five letters.
    for (size_t gap = 5; gap < cells.size(); gap += 6) EXPECT_EQ(cells[gap], ' ') << row;
  }
}

TEST(WordmarkLines, PlainAndColoured) {
  const auto& rows = wordmark();
  auto plain = wordmarkLines(false);
  ASSERT_EQ(plain.size(), 6u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(plain[i], rows[i]);
  EXPECT_EQ(plain[5], PoweredByLine());

  // One shade for each wordmark row, from the lightest at the top to the darkest at the bottom.
  const char* colours[] = {"201;232;155", "168;216;115", "143;203;91", "111;174;71", "79;146;56"};
  auto coloured = wordmarkLines(true);
  ASSERT_EQ(coloured.size(), 6u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(coloured[i], std::string("\x1b[1;38;2;") + colours[i] + "m" + rows[i] + kReset);
  }
  // The blanks before the credit text; they must stay in front of the first escape sequence.
  const std::string padding = plain[5].substr(0, plain[5].find('p'));
  EXPECT_EQ(coloured[5], padding + "\x1b[38;2;110;123;108mpowered by " + kReset + kGreen +
                             build::kMakerDomain + kReset);
}

// The credit line ends at the wordmark's right edge. In the second case the wordmark is 19 columns
// wide and "powered by a.b" takes 14, which leaves 5 blanks. A text wider than the wordmark gets
// no padding, and counting bytes instead of columns would pad the third case.
TEST(WordmarkLines, PaddingFollowsTheWordmarksWidth) {
  struct Case {
    std::array<std::string, 5> rows;
    std::string domain;
    std::string poweredBy;
  } cases[] = {
      {{"█ █", "███", "█ █", "█ █", "█ █"}, "example.com", "powered by example.com"},
      {{"█████ █████ █████ █", "", "", "", ""}, "a.b", "     powered by a.b"},
      {{"██████████████", "", "", "", ""}, "a.b", "powered by a.b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wordmarkLines(c.rows, c.domain, false).back(), c.poweredBy);
    // Only the part before the 'p' is compared, since escape sequences follow the padding here.
    EXPECT_EQ(wordmarkLines(c.rows, c.domain, true).back().substr(0, c.poweredBy.find('p')),
              c.poweredBy.substr(0, c.poweredBy.find('p')));
  }
}

// The mascot rendered by hand from its pixel rows, one blank before each row.
const std::string kMascot = R"(
           ▄▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▄
         ▄▀   ▄▄▄         ▄█▄   ▀▄           ▀▀▀▀▀▀▀▀▀▀▀
       ▄▀    █████       ▀███▀    ▀▄         ▄▄▄▄▄▄▄
      █      ▀███▀         ▀        █
     █              ▄▄▄        ▄▄▄   █       ▀▀▀▀▀▀▀▀▀▀
    █    ▄█▄        ███       █████   █      ▄▄▄▄▄
   ▄▀   ▀███▀                 ▀███▀   ▀▄
   █      ▀           ▄█▄              █     ▀▀▀▀▀▀▀▀▀
  ▄▀                 ▀███▀             ▀▄    ▄▄▄
  █                    ▀                █
  █▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄█
  ▀█▄   ▄▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▄      ▄█▀
    ▀█  █                      █     █▀
        █     ▄▄        ▄▄     █    ▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄
        █     ██        ██     █    █                  █
        █    ▄            ▄    █    █             ▄▀▀  █
        █     ▀▄▄▄▄▄▄▄▄▄▄▀     █▀▀▀▀█          ▄▀▀     █
        █                      █    █    ▄▄  ▄▀        █
        █                      █▄▄▄▄█  ▄▀  ▀▀          █
        █                      █    █                  █
        █                      █    ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀
         ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀
)";

TEST(Logo, CompactIsTheWordmarkAlone) {
  EXPECT_EQ(Logo(false, true), CompactLogo());
}

TEST(Logo, FullIsTheMascotAnEmptyLineAndTheWordmark) {
  // substr(1) drops the line feed that opens the raw string. The one at its end closes the
  // mascot's last line, so the added "\n" makes the empty line.
  EXPECT_EQ(Logo(false, false), kMascot.substr(1) + "\n" + CompactLogo());
}

TEST(Logo, ColourAddsOnlyEscapeSequences) {
  std::regex sgr("\x1b\\[[0-9;]*m");
  for (bool compact : {true, false}) {
    std::string coloured = Logo(true, compact);
    // Without this check, a logo that ignored the colour flag would pass the comparison below.
    EXPECT_NE(coloured, Logo(false, compact));
    EXPECT_EQ(std::regex_replace(coloured, sgr, ""), Logo(false, compact));
  }
  EXPECT_TRUE(Logo(true, true).starts_with("  \x1b[1;38;2;201;232;155m█   █"));
}

TEST(FitsMascot, NeedsSixtyColumnsAndTwentyFourRows) {
  // Stands for a terminal: only its descriptor matters, and 7 is a value the size lookup can
  // recognise.
  struct FdStream : Output {
    void Write(std::string_view) override {}
    int Fd() const override { return 7; }
  } terminal;
  struct Case {
    std::optional<platform::TermSize> size;
    bool fits;
  } cases[] = {
      {platform::TermSize{60, 24}, true},
      {platform::TermSize{200, 100}, true},
      {platform::TermSize{59, 24}, false},
      {platform::TermSize{60, 23}, false},
      {std::nullopt, false},
  };
  // The size lookup is passed in, so no real terminal is needed. Both limits are inclusive, and an
  // unknown size means the mascot does not fit.
  for (const auto& c : cases) {
    EXPECT_EQ(fitsMascot(terminal,
                         [&](int fd) {
                           EXPECT_EQ(fd, 7);
                           return c.size;
                         }),
              c.fits);
  }
  StringOutput memory;
  // An in-memory stream is refused even though the lookup offers ample room.
  EXPECT_FALSE(fitsMascot(memory, [](int) { return platform::TermSize{200, 100}; }));
}

}  // namespace
}  // namespace kelvra::logo
