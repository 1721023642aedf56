// The in-place renderer: exact bytes for first frames, changed lines only,
// shrinking frames, resizes, the final frame; and the width helpers.
#include "tui/renderer.h"

#include <gtest/gtest.h>

#include "tui/ansi.h"
#include "tui/visible.h"

namespace kelvra::tui {
namespace {

using testing::Visible;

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

// Each frame is drawn with line wrapping off ("\e[?7l" ... "\e[?7h"), each
// changed line erased before it is written.
TEST_F(RendererTest, WritesOnlyChangedLines) {
  // The cursor waits at the start of the frame's first line.
  EXPECT_EQ(Step([&] { r_.Draw("one\ntwo\nthree\n"); }),
            "\\e[?7l\r\\e[Kone\r\n\\e[Ktwo\r\n\\e[Kthree\\e[2A\r\\e[?7h");
  EXPECT_EQ(Step([&] { r_.Draw("one\nTWO\nthree\n"); }), "\\e[?7l\\e[1B\r\\e[KTWO\\e[1A\r\\e[?7h");
  EXPECT_EQ(Step([&] { r_.Draw("one\nTWO\nthree\nfour\n"); }),
            "\\e[?7l\\e[2B\r\n\\e[Kfour\\e[3A\r\\e[?7h");
  EXPECT_EQ(Step([&] { r_.Draw("ONE\nTWO\nthree\nfour\n"); }), "\\e[?7l\r\\e[KONE\r\\e[?7h");
}

TEST_F(RendererTest, ShrinkingErasesTheRestAndGrowingReusesRows) {
  r_.Draw("a\nb\nc\n");
  EXPECT_EQ(Step([&] { r_.Draw("a\n"); }), "\\e[?7l\\e[1B\r\\e[J\\e[1A\r\\e[?7h");
  // Rows 1 and 2 still exist below: the cursor moves down instead of scrolling.
  EXPECT_EQ(Step([&] { r_.Draw("a\nb\nc\n"); }),
            "\\e[?7l\\e[1B\r\\e[Kb\\e[1B\r\\e[Kc\\e[2A\r\\e[?7h");
}

TEST_F(RendererTest, FinishLeavesTheFinalFrameAndMovesBelowIt) {
  r_.Draw("rule\ninput\nrule\n");
  EXPECT_EQ(Step([&] { r_.Finish("› a question that is longer than the terminal\n"); }),
            "\r\\e[J› a question that is longer than the terminal\r\n");
  Renderer quit(out_, {20, 10});
  quit.Draw("x\ny\n");
  EXPECT_EQ(Step([&] { quit.Finish(""); }), "\r\\e[J");
}

TEST_F(RendererTest, LinesAreCutToTheWidthAndFramesToTheHeight) {
  Renderer small(out_, {5, 2});
  EXPECT_EQ(Step([&] { small.Draw("\x1b[1mabcdefg\x1b[0m\n界界界\nthird\n"); }),
            "\\e[?7l\r\\e[K\\e[1mabcde\\e[0m\r\n\\e[K界界\\e[1A\r\\e[?7h");
}

// However the terminal re-flowed the old frame, the cursor stayed at its
// first row: the repaint erases from there, whatever the widths were.
TEST_F(RendererTest, ResizeRepaintsFromTheFramesFirstRow) {
  Renderer r(out_, {10, 10});
  r.Draw("aaaaaaaaaa\nbb\ncc\n");
  r.Resize({6, 10});
  r.Resize({3, 10});
  r.Resize({8, 10});
  EXPECT_EQ(Step([&] { r.Draw("aaaaaa\nbb\ncc\n"); }),
            "\\e[?7l\r\\e[J\r\\e[Kaaaaaa\r\n\\e[Kbb\r\n\\e[Kcc\\e[2A\r\\e[?7h");
  r.Resize({30, 10});
  EXPECT_EQ(Step([&] { r.Draw("x\n"); }), "\\e[?7l\r\\e[J\r\\e[Kx\r\\e[?7h");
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
