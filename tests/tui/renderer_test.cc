// The in-place renderer: exact bytes for first frames, changed lines only,
// shrinking frames, resizes, the final frame; and the width helpers.
#include "tui/renderer.h"

#include <gtest/gtest.h>

#include "tui/ansi.h"

namespace kelvra::tui {
namespace {

std::string Visible(std::string s) {
  for (size_t at = s.find('\x1b'); at != std::string::npos; at = s.find('\x1b', at + 2)) {
    s.replace(at, 1, "\\e");
  }
  return s;
}

// Captures what each step writes.
class RendererTest : public ::testing::Test {
 protected:
  std::string Step(const std::function<void()>& step) {
    size_t before = out_.Text().size();
    step();
    return Visible(out_.Text().substr(before));
  }
  StringOutput out_;
  Renderer r_{out_, {20, 10}};
};

TEST_F(RendererTest, WritesOnlyChangedLines) {
  EXPECT_EQ(Step([&] { r_.Draw("one\ntwo\nthree\n"); }), "\rone\\e[K\r\ntwo\\e[K\r\nthree\\e[K\r");
  EXPECT_EQ(Step([&] { r_.Draw("one\nTWO\nthree\n"); }), "\\e[1A\rTWO\\e[K\\e[1B\r");
  EXPECT_EQ(Step([&] { r_.Draw("one\nTWO\nthree\nfour\n"); }), "\r\nfour\\e[K\r");
  EXPECT_EQ(Step([&] { r_.Draw("ONE\nTWO\nthree\nfour\n"); }), "\\e[3A\rONE\\e[K\\e[3B\r");
}

TEST_F(RendererTest, ShrinkingErasesTheRestAndGrowingReusesRows) {
  r_.Draw("a\nb\nc\n");
  EXPECT_EQ(Step([&] { r_.Draw("a\n"); }), "\\e[1A\r\\e[J\\e[1A\r");
  // Rows 1 and 2 still exist below: the cursor moves down instead of scrolling.
  EXPECT_EQ(Step([&] { r_.Draw("a\nb\nc\n"); }), "\\e[1B\rb\\e[K\\e[1B\rc\\e[K\r");
}

TEST_F(RendererTest, FinishLeavesTheFinalFrameAndMovesBelowIt) {
  r_.Draw("rule\ninput\nrule\n");
  EXPECT_EQ(Step([&] { r_.Finish("› a question that is longer than the terminal\n"); }),
            "\\e[2A\r\\e[J› a question that is longer than the terminal\r\n");
  Renderer quit(out_, {20, 10});
  quit.Draw("x\ny\n");
  EXPECT_EQ(Step([&] { quit.Finish(""); }), "\\e[1A\r\\e[J");
}

TEST_F(RendererTest, LinesAreCutToTheWidthAndFramesToTheHeight) {
  Renderer small(out_, {5, 2});
  EXPECT_EQ(Step([&] { small.Draw("\x1b[1mabcdefg\x1b[0m\n界界界\nthird\n"); }),
            "\r\\e[1mabcde\\e[0m\\e[K\r\n界界\\e[K\r");
}

TEST_F(RendererTest, ResizeRepaintsFromTheReflowedTop) {
  Renderer r(out_, {10, 10});
  r.Draw("aaaaaaaaaa\nbb\ncc\n");
  // Narrower: the 10-column line now takes two rows.
  r.Resize({6, 10});
  EXPECT_EQ(Step([&] { r.Draw("aaaaaa\nbb\ncc\n"); }),
            "\\e[3A\r\\e[J\raaaaaa\\e[K\r\nbb\\e[K\r\ncc\\e[K\r");
  // Wider: nothing re-flows.
  r.Resize({30, 10});
  EXPECT_EQ(Step([&] { r.Draw("x\n"); }), "\\e[2A\r\\e[J\rx\\e[K\r");
}

TEST(Ansi, WidthAndTruncate) {
  EXPECT_EQ(VisibleWidth("\x1b[38;2;1;2;3mab\x1b[0m界e\xcc\x81"), 5u);
  EXPECT_EQ(VisibleWidth("\x1b]0;title\x07x"), 1u);
  EXPECT_EQ(Truncate("ab界c", 3), "ab");
  EXPECT_EQ(Truncate("ab界c", 4), "ab界");
  EXPECT_EQ(Truncate("\x1b[1mabc\x1b[0m", 2), "\x1b[1mab\x1b[0m");
  EXPECT_EQ(Truncate("short", 10), "short");
}

TEST(SplitLines, FinalLineBreakEndsTheLastLine) {
  EXPECT_EQ(SplitLines(""), std::vector<std::string>{});
  EXPECT_EQ(SplitLines("a\n"), std::vector<std::string>{"a"});
  EXPECT_EQ(SplitLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
}

}  // namespace
}  // namespace kelvra::tui
