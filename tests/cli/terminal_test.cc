// Terminal queries: the layout and width rules through a stand-in size query,
// the terminal test on non-terminals, and hostOf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "cli/chat/terminal.h"

namespace kelvra::chat {
namespace {

// A stream on an OS handle whose size the test decides.
struct FdStream : Output {
  void Write(std::string_view) override {}
  // The number only has to match the one Fixed expects; nothing is read from or written to it.
  int Fd() const override { return 9; }
};

// The returned query also checks that it is handed the stream's own handle. An empty size stands
// for a terminal that does not tell its size.
SizeQuery Fixed(std::optional<platform::TermSize> size) {
  return [size](int fd) {
    EXPECT_EQ(fd, 9);
    return size;
  };
}

// The cases sit on the edges: layout 2 needs 108 columns and 30 rows, layout 1 needs 60 columns
// and 38 rows, and anything smaller gives 0.
TEST(TermLayout, BySize) {
  struct Case {
    int columns, rows, layout;
  } cases[] = {
      {107, 40, 1}, {108, 30, 2}, {108, 29, 0}, {60, 38, 1}, {60, 37, 0},
      {59, 200, 0}, {300, 30, 2}, {300, 29, 0}, {0, 50, 0},
  };
  FdStream out;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    EXPECT_EQ(termLayout(out, Fixed(platform::TermSize{c.columns, c.rows})), c.layout);
  }
}

TEST(TermLayout, UnknownSizeGivesNoMascot) {
  FdStream out;
  EXPECT_EQ(termLayout(out, Fixed(std::nullopt)), 0);
  StringOutput memory;
  // 200 by 100 would give layout 2, so the 0 shows that a size is not accepted for a stream in
  // memory.
  EXPECT_EQ(termLayout(memory, [](int) { return platform::TermSize{200, 100}; }), 0);
}

TEST(TermWidth, EightyUnlessKnown) {
  FdStream out;
  EXPECT_EQ(termWidth(out, Fixed(platform::TermSize{132, 10})), 132);
  // Zero columns counts as unknown, not as a width.
  EXPECT_EQ(termWidth(out, Fixed(platform::TermSize{0, 10})), 80);
  EXPECT_EQ(termWidth(out, Fixed(std::nullopt)), 80);
  StringOutput memory;
  EXPECT_EQ(termWidth(memory, [](int) { return platform::TermSize{132, 10}; }), 80);
}

TEST(Terminal, PipesAndMemoryAreNotTerminals) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(isTerminal(*FdInput(fds[0])));
  EXPECT_FALSE(isTerminal(*FdOutput(fds[1])));
  // With no query passed in, the real handle is asked; a pipe has no window size, so the fallbacks
  // 80 and 0 apply.
  EXPECT_EQ(termWidth(*FdOutput(fds[1])), 80);
  EXPECT_EQ(termLayout(*FdOutput(fds[1])), 0);
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(isTerminal(StringOutput()));
  EXPECT_FALSE(isTerminal(StringInput("")));
}

// Run by the tmux terminal test inside a pane of known size (it sets
// KELVRA_EXPECT_LAYOUT and KELVRA_EXPECT_WIDTH); skipped elsewhere.
TEST(TerminalOnTty, RealSizeGivesTheLayout) {
  const char* layout = std::getenv("KELVRA_EXPECT_LAYOUT");
  const char* width = std::getenv("KELVRA_EXPECT_WIDTH");
  // Both variables are needed, since atoi below must not be given a null pointer.
  if (layout == nullptr || width == nullptr) GTEST_SKIP() << "only inside the tmux test";
  auto out = FdOutput(STDOUT_FILENO);
  EXPECT_TRUE(isTerminal(*out));
  EXPECT_TRUE(isTerminal(*FdInput(STDIN_FILENO)));
  EXPECT_EQ(termWidth(*out), std::atoi(width));
  EXPECT_EQ(termLayout(*out), std::atoi(layout));
}

TEST(HostOf, SchemeAndPathGo) {
  struct Case {
    const char* address;
    const char* host;
  } cases[] = {
      {"https://kelvra.vandrel.example/mcp", "kelvra.vandrel.example"},
      {"http://127.0.0.1:8931/mcp", "127.0.0.1:8931"},
      {"https://h:443", "h:443"},
      {"kelvra.vandrel.example", "kelvra.vandrel.example"},
      {"localhost:3000/a/b", "localhost:3000"},
      {"https://http://inner/x", "inner"},
      {"ftp://files/mcp", "ftp:"},
      {"/mcp", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hostOf(c.address), c.host) << c.address;
}

}  // namespace
}  // namespace kelvra::chat
