// The header and the status bar as golden text (styles shown by name), and
// the shared view under concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <sstream>
#include <thread>

#include "base/text_width.h"
#include "cli/chat/status.h"
#include "cli/chat/visible.h"
#include "cli/logo/logo.h"

namespace kelvra::chat {
namespace {

using namespace std::chrono_literals;
using testing::Plain;
using testing::Visible;

// A fixed instant, 10:00 UTC on 15 December 2026, is passed in as the current time, so the hours
// and minutes left until a reset come out the same on every run.
const auto kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 10h;

// Context figures, allowance and warning keep their defaults here; a test sets only those it is
// about. Nearly every expected line contains the model, host or version set here, so changing one
// means changing those texts too.
statusView View() {
  statusView v;
  v.Version = "0.3.4";
  v.Provider = "ollama";
  v.Model = "qwen2.5:7b";
  v.Endpoint = "http://127.0.0.1:8787/mcp";
  v.KeyTail = "abcd";
  return v;
}

// The reset is placed relative to kNow, and a negative toReset puts it in the past. Clearing zero
// marks the reset as given; a test that wants an unknown reset sets it again.
mcpclient::Usage Allowance(std::int64_t used, std::int64_t limit, std::chrono::minutes toReset) {
  mcpclient::Usage u;
  u.Used = used;
  u.Limit = limit;
  u.ResetsAt.instant = kNow + toReset;
  u.ResetsAt.zero = false;
  return u;
}

// Line feeds are dropped, and one at the very end adds no empty last line, so the size counts
// drawn lines only. Empty lines in the middle are kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The third line does not depend on the view, so all golden cases share it. It appears whole only
// because they draw at width 200.
const std::string kHints =
    "<muted>/help commands · ↑↓ history · tab completes · ctrl-c stops or clears · ctrl-d "
    "quits</>";

// The figures sit on the edges of the rules. 69 * 327 of 32700 is exactly 69% and still lime,
// while 22938 of 32768 is just over 70% and amber. The window is shown in units of 1024, cut down:
// 32700 gives 31k. With 80 of 100 used, the share left prints as 20%, yet falls a hair below a
// fifth in floating point and so is amber. A window of 0 drops the context part altogether.
TEST(RenderStatus, Golden) {
  struct Case {
    const char* name;
    std::int64_t ctxUsed, ctxWindow;
    mcpclient::Usage usage;
    std::string line1, line2;
  } cases[] = {
      {"30 of 100 units, reset in 5h 12m, no context window", 0, 0, Allowance(30, 100, 5h + 12min),
       "<creamBold>ollama/qwen2.5:7b</><muted> │ </><cream>127.0.0.1:8787</>",
       "<muted>Today   </><green>● ● ● ● ● ● ● </><muted>○ ○ ○ </> <lime>70% left</>"
       "<muted>   30 of 100 units · resets in 5h 12m</>"},
      {"69 % of the context in lime", 69 * 327, 32700, Allowance(0, 500, 59min),
       "<creamBold>ollama/qwen2.5:7b</><muted> │ </><lime>ctx 69%</><muted> of 31k</>"
       "<muted> │ </><cream>127.0.0.1:8787</>",
       "<muted>Today   </><green>● ● ● ● ● ● ● ● ● ● </> <lime>100% left</>"
       "<muted>   0 of 500 units · resets in 59m</>"},
      {"70 % in amber; 80 of 100 is just under a fifth left", 22938, 32768,
       Allowance(80, 100, 60min),
       "<creamBold>ollama/qwen2.5:7b</><muted> │ </><amber>ctx 70%</><muted> of 32k</>"
       "<muted> │ </><cream>127.0.0.1:8787</>",
       "<muted>Today   </><green>● ● </><muted>○ ○ ○ ○ ○ ○ ○ ○ </> <amber>20% left</>"
       "<muted>   80 of 100 units · resets in 1h 0m</>"},
      {"more than the window; 75 of 100 rounds to three dots", 40000, 32768,
       Allowance(75, 100, 0min),
       "<creamBold>ollama/qwen2.5:7b</><muted> │ </><amber>ctx 122%</><muted> of 32k</>"
       "<muted> │ </><cream>127.0.0.1:8787</>",
       "<muted>Today   </><green>● ● ● </><muted>○ ○ ○ ○ ○ ○ ○ </> <lime>25% left</>"
       "<muted>   75 of 100 units · resets in 0m</>"},
      {"over the limit, reset already passed", 0, 0, Allowance(120, 100, -90min),
       "<creamBold>ollama/qwen2.5:7b</><muted> │ </><cream>127.0.0.1:8787</>",
       "<muted>Today   </><muted>○ ○ ○ ○ ○ ○ ○ ○ ○ ○ </> <amber>0% left</>"
       "<muted>   120 of 100 units · resets in 0m</>"},
      {"no allowance yet", 0, 0, Allowance(0, 0, 0min),
       "<creamBold>ollama/qwen2.5:7b</><muted> │ </><cream>127.0.0.1:8787</>",
       "<muted>Today   allowance appears after the first data call</>"},
  };
  // Width 200 is wider than all these lines, so a mismatch here is never due to cutting. The text
  // compared has no line feed after the hints.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    statusView v = View();
    v.CtxUsed = c.ctxUsed;
    v.CtxWindow = c.ctxWindow;
    v.Usage = c.usage;
    EXPECT_EQ(Visible(renderStatus(kNow, 200, v)), c.line1 + "\n" + c.line2 + "\n" + kHints);
  }
}

// The figures come from a service and may be absurd. Counts below zero must read as nothing used,
// and a reset time must not be subtracted in a way that overflows the nanosecond clock.
TEST(RenderStatus, HostileAllowanceFiguresAreClamped) {
  using std::chrono::sys_days, std::chrono::year;
  // The zero flag, not the instant, says that no reset was given: the case that sets it passes the
  // epoch, which would otherwise be a valid time in the past.
  auto at = [](std::chrono::sys_time<std::chrono::nanoseconds> instant, bool zero = false) {
    mcpclient::Usage u = Allowance(0, 500, 0min);
    u.ResetsAt.instant = instant;
    u.ResetsAt.zero = zero;
    return u;
  };
  mcpclient::Usage negative = Allowance(-100, 500, 45min);
  // Subtracting this from the limit of 500 would overflow a signed 64-bit integer, so the count
  // has to be raised to 0 before any arithmetic.
  mcpclient::Usage lowest = Allowance(std::numeric_limits<std::int64_t>::min(), 500, 45min);
  struct Case {
    const char* name;
    mcpclient::Usage usage;
    std::string line2;
  } cases[] = {
      {"a negative count is nothing used", negative, "100% left   0 of 500 units · resets in 45m"},
      {"the lowest count too", lowest, "100% left   0 of 500 units · resets in 45m"},
      {"a reset in 1700 is unknown", at(sys_days{year{1700} / 1 / 1}),
       "100% left   0 of 500 units"},
      {"a reset in the oldest year the clock holds",
       at(std::chrono::sys_time<std::chrono::nanoseconds>::min()), "100% left   0 of 500 units"},
      {"a reset the service did not give", at({}, true), "100% left   0 of 500 units"},
      {"a reset in 2000 has passed", at(sys_days{year{2000} / 1 / 1}),
       "100% left   0 of 500 units · resets in 0m"},
      {"a reset in the latest year the clock holds",
       at(std::chrono::sys_time<std::chrono::nanoseconds>::max()),
       "100% left   0 of 500 units · resets in 2062789h 47m"},
  };
  // Nanoseconds in 64 bits span about 292 years either way. From kNow, 1700 and the clock's
  // minimum lie further back than that, so the reset is left out; 2000 is within reach and shows
  // 0m. The clock's maximum is 2562047h 47m after the epoch and kNow is 499258h after it, which
  // leaves 2062789h 47m.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    statusView v = View();
    v.Usage = c.usage;
    const std::string line2 = Lines(Plain(renderStatus(kNow, 200, v)))[1];
    // Starting at the first digit skips the label and the dots, so the cases state only the share
    // left, the units and the reset.
    EXPECT_EQ(line2.substr(line2.find_first_of("0123456789")), c.line2);
  }
}

// All 24 columns may be used. The first line spends 17 on the model and 3 on the separator,
// leaving 4 for "127."; the second spends 8 on the label and 16 on eight dots with their blanks. A
// style open at the cut is still closed.
TEST(RenderStatus, EachLineIsCutToTheWidth) {
  statusView v = View();
  v.Usage = Allowance(30, 100, 5h + 12min);
  EXPECT_EQ(Visible(renderStatus(kNow, 24, v)),
            "<creamBold>ollama/qwen2.5:7b</><muted> │ </><cream>127.</>\n"
            "<muted>Today   </><green>● ● ● ● ● ● ● </><muted>○ </>\n"
            "<muted>/help commands · ↑↓ hist</>");
}

// Scheme and path are dropped and a port stays. An endpoint without a scheme must come through
// whole rather than be cut as if it had one.
TEST(RenderStatus, HostKeepsItsPortAndBareHostsStay) {
  struct Case {
    std::string endpoint, host;
  } cases[] = {
      {"https://mcp.kelvra.example/mcp", "mcp.kelvra.example"},
      {"http://localhost:8080/a/b", "localhost:8080"},
      {"mcp.kelvra.example", "mcp.kelvra.example"},
  };
  for (const auto& c : cases) {
    statusView v = View();
    v.Endpoint = c.endpoint;
    EXPECT_EQ(Lines(Plain(renderStatus(kNow, 200, v)))[0], "ollama/qwen2.5:7b │ " + c.host);
  }
}

TEST(UsageDots, RoundsToTheNearestDot) {
  struct Case {
    double left;
    int filled;
  } cases[] = {{0, 0}, {0.04, 0}, {0.05, 1}, {0.25, 3}, {0.7, 7}, {1, 10}, {-1, 0}, {7, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += i < c.filled ? "● " : "○ ";
    EXPECT_EQ(Plain(usageDots(c.left)), expected);
  }
}

// Seconds are cut, not rounded, so 59m 59s stays 59m. Hours are not folded into days, and a time
// already past reads 0m.
TEST(UntilText, HoursAndMinutesTruncated) {
  struct Case {
    std::chrono::seconds d;
    std::string text;
  } cases[] = {{3h + 7min + 59s, "3h 7m"}, {45min, "45m"},   {0s, "0m"},     {-5h, "0m"},
               {59min + 59s, "59m"},       {60min, "1h 0m"}, {26h, "26h 0m"}};
  for (const auto& c : cases) EXPECT_EQ(untilText(c.d), c.text);
}

TEST(RenderHeader, StackedLayoutsAreTheLogoThenTheInformation) {
  const std::string info =
      "  <creamBold>Kelvra Net</> <muted>v0.3.4 · free beta</>\n"
      "  <cream>ollama/qwen2.5:7b</><muted> · 127.0.0.1:8787</><muted> · key …abcd</>\n";
  // The two stacked layouts differ only in the second argument given to the logo; the information
  // below it must be identical. The ASSERT keeps substr from running on a header that does not
  // begin with the logo.
  for (int layout : {0, 1}) {
    SCOPED_TRACE(layout);
    const std::string header = renderHeader(layout, View());
    const std::string logoPart = logo::Logo(true, layout == 0) + "\n";
    ASSERT_TRUE(header.starts_with(logoPart));
    EXPECT_EQ(Visible(header.substr(logoPart.size())), info);
  }
  // Without a key tail the separator before it must go as well, and a warning becomes the last
  // line, in amber.
  statusView bare = View();
  bare.KeyTail = "";
  bare.Warning = "Ollama is not running: start it with `ollama serve`";
  const std::string header = renderHeader(0, bare);
  EXPECT_TRUE(Visible(header).ends_with(
      "  <cream>ollama/qwen2.5:7b</><muted> · 127.0.0.1:8787</>\n"
      "  <amber>Ollama is not running: start it with `ollama serve`</>\n"));
}

// The text column starts at row 6 with or without the warning line, which only makes it longer at
// the bottom. Everything is compared without styles, so this covers positions alone.
TEST(RenderHeader, SideBySideCentresTheTextBesideTheMascot) {
  const auto mascot = logo::pixelLines(logo::mascot(), false);
  const auto wordmark = logo::wordmarkLines(false);
  for (bool warning : {false, true}) {
    SCOPED_TRACE(warning);
    statusView v = View();
    if (warning) v.Warning = "a warning";
    const std::vector<std::string> lines = Lines(Plain(renderHeader(2, v)));
    ASSERT_EQ(lines.size(), 22u);
    std::vector<std::string> right = wordmark;
    right.push_back("");
    right.push_back("Kelvra Net v0.3.4 · free beta");
    right.push_back("ollama/qwen2.5:7b · 127.0.0.1:8787 · key …abcd");
    if (warning) right.push_back("a warning");
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      std::string expected = " " + mascot[i];
      // Testing i >= 6 first keeps the unsigned i - 6 from wrapping. Rows with no text on the
      // right get no padding, so they must not end in extra blanks.
      if (i >= 6 && i - 6 < right.size() && !right[i - 6].empty()) {
        // The right column begins in column 61, after a 55-column mascot.
        expected += std::string(60 - DisplayWidth(expected), ' ') + right[i - 6];
      }
      EXPECT_EQ(lines[i], expected);
    }
  }
}

// The writer puts the same number into three fields within one set call. A snapshot that mixes two
// changes would show different numbers, and the string makes a half-finished copy likelier to
// show.
TEST(TuiState, SnapshotsNeverSeeHalfAChange) {
  tuiState state;
  std::atomic<bool> done = false;
  std::thread writer([&] {
    for (std::int64_t i = 1; i <= 20000; ++i) {
      state.set([i](statusView& v) {
        v.CtxUsed = i;
        v.CtxWindow = i;
        v.Model = std::to_string(i);
      });
    }
    done = true;
  });
  int torn = 0;
  while (!done) {
    statusView v = state.snapshot();
    // Before the first change CtxUsed is 0 and the model is not a number, so the model is compared
    // only once a change has been seen.
    if (v.CtxUsed != v.CtxWindow || (v.CtxUsed != 0 && v.Model != std::to_string(v.CtxUsed)))
      ++torn;
  }
  // Joining first makes the last check certain: by then all 20000 changes have been made.
  writer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(state.snapshot().CtxUsed, 20000);
}

}  // namespace
}  // namespace kelvra::chat
