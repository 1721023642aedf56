// Styled text by terminal columns: wrapping and cutting, with wide
// characters, combining marks and styles that must survive a break.
#include <gtest/gtest.h>

#include "cli/chat/styled.h"
#include "cli/chat/visible.h"

namespace kelvra::chat {
namespace {

using testing::Visible;
namespace palette = cli::palette;

// Each line is rendered on its own, so a style that ran over a break without being opened again
// would show in the result.
std::vector<std::string> Drawn(const std::vector<Spans>& lines) {
  std::vector<std::string> out;
  for (const Spans& line : lines) out.push_back(Visible(Render(line)));
  return out;
}

// Widths are counted in terminal columns, not bytes or characters. In "a\tb\tc" the tabs lead to
// columns 8 and 16, so c ends at 17 and fits in 20. After "abcdefghij" the tab would reach 16,
// past the width of 12, so the line breaks there and the tab is dropped like any blank.
TEST(Wrap, BreaksAtBlanksByColumns) {
  struct Case {
    const char* name;
    std::string text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"fits", "one two", 7, {"one two"}},
      {"breaks at the blank, which is dropped", "one two three", 7, {"one two", "three"}},
      {"several blanks at a break all go", "one    two", 5, {"one", "two"}},
      {"leading blanks stay", "   indented text", 11, {"   indented", "text"}},
      {"a word longer than the line is broken", "abcdefghij xy", 4, {"abcd", "efgh", "ij", "xy"}},
      {"line feeds start new lines", "a\n\nb", 10, {"a", "", "b"}},
      {"empty text is one empty line", "", 10, {""}},
      {"trailing blanks go", "word   ", 10, {"word"}},
      {"wide characters take two columns", "日本語 かな", 6, {"日本語", "かな"}},
      {"a wide character that does not fit moves on", "日本語", 5, {"日本", "語"}},
      {"combining marks take none", "e\u0301e\u0301e\u0301 x", 5, {"e\u0301e\u0301e\u0301 x"}},
      {"emoji take two", "🍄🍄🍄", 4, {"🍄🍄", "🍄"}},
      {"a width below one still makes progress", "ab", 0, {"a", "b"}},
      {"tabs reach the next multiple of eight", "a\tb\tc", 20, {"a       b       c"}},
      {"a tab's columns count when breaking", "abcdefghij\tx", 12, {"abcdefghij", "x"}},
      {"tab stops start again after a line feed",
       "abcdefghij\n\tx",
       20,
       {"abcdefghij", "        x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Drawn(Wrap({{c.text, {}}}, c.width)), c.lines);
  }
}

// The hang uses up part of the width: at width 5 with hang 2, "abcdefgh" gives five letters, then
// three after two blanks. A hang of 5 in a width of 2 is reduced to 1, so that each line still
// takes a character.
TEST(Wrap, LinesBegunByABreakHang) {
  struct Case {
    const char* name;
    std::string text;
    int width, hang;
    std::vector<std::string> lines;
  } cases[] = {
      {"continuations start after the hang",
       "one two three four",
       9,
       2,
       {"one two", "  three", "  four"}},
      {"a long word is broken inside the room the hang leaves",
       "abcdefgh",
       5,
       2,
       {"abcde", "  fgh"}},
      {"a line feed starts a line without the hang", "one two\nthree", 7, 3, {"one two", "three"}},
      {"a hang as wide as the line leaves one column", "abc", 2, 5, {"ab", " c"}},
      {"the text's own tabs count before the hang", "\tx yy", 10, 4, {"        x", "    yy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Drawn(Wrap({{c.text, {}}}, c.width, c.hang)), c.lines);
  }
}

// "plain words" needs 11 columns, so the first break falls inside the unstyled span. "words bold"
// fills exactly 10, which splits the bold span; both halves must open and close the style
// themselves. The blank lost at a break takes no styling with it.
TEST(Wrap, EveryLineCarriesItsOwnStyles) {
  Spans spans = {
      {"plain words ", {}}, {"bold span here", palette::creamBold}, {" end", palette::lime}};
  EXPECT_EQ(Drawn(Wrap(spans, 10)),
            (std::vector<std::string>{"plain", "words <creamBold>bold</>",
                                      "<creamBold>span here</>", "<lime>end</>"}));
}

// A wide character that would straddle the limit is left out, so the result may be a column short:
// 5 columns keep 4 of "日本語". A combining mark takes no column and stays with its letter even when
// the width is used up.
TEST(Cut, KeepsWholeCharactersWithinTheWidth) {
  struct Case {
    std::string text;
    int width;
    std::string kept;
  } cases[] = {
      {"abcdef", 3, "abc"}, {"abc", 10, "abc"},         {"日本語", 5, "日本"},
      {"a日", 2, "a"},      {"e\u0301x", 1, "e\u0301"}, {"abc", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.width));
    EXPECT_EQ(Render(Cut({{c.text, {}}}, c.width)), c.kept);
  }
  EXPECT_EQ(Visible(Render(Cut({{"ab", palette::green}, {"cd", palette::muted}}, 3))),
            "<green>ab</><muted>c</>");
}

// Trimming goes on through spans of different styles, and a span left with nothing disappears, so
// text of blanks only gives an empty list.
TEST(TrimRight, DropsBlanksAcrossSpans) {
  EXPECT_EQ(Visible(Render(TrimRight({{"a ", palette::green}, {"  ", palette::muted}, {" ", {}}}))),
            "<green>a</>");
  EXPECT_TRUE(TrimRight({{"   ", {}}}).empty());
}

// NO_COLOR: no colour anywhere, bold kept.
TEST(Style, ColourOffKeepsOnlyBold) {
  // The switch applies to the whole program, so both texts are rendered first and colour is turned
  // on again before anything is checked; later tests depend on it being on.
  cli::SetColour(false);
  const std::string bold = cli::palette::greenBold.Render("b");
  const std::string plain = cli::palette::muted.Render("m");
  cli::SetColour(true);
  EXPECT_EQ(bold, "\x1b[1mb\x1b[0m");
  EXPECT_EQ(plain, "m");
  EXPECT_EQ(cli::palette::greenBold.Render("b"), "\x1b[1;38;2;95;207;128mb\x1b[0m");
}

}  // namespace
}  // namespace kelvra::chat
