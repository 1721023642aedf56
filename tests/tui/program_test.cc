// The loop on a scripted terminal: the first size message, keys split over
// reads, a lone Esc by its timeout, timers, resizes, stops, quitting, keys
// left for the next run, and failures.
#include "tui/program.h"

#include <gtest/gtest.h>

#include "tui/scripted_terminal.h"

namespace kelvra::tui {
namespace {

using platform::TerminalEvent;

// Records every message as text, quits on "q" and stops the job on "s".
class Recorder : public Model {
 public:
  std::vector<std::string> seen;
  TimerId timer = NewTimerId();

  Cmd Init() override { return Cmd::Tick(std::chrono::milliseconds(0), timer); }
  Cmd Update(const Msg& msg) override {
    if (const auto* k = std::get_if<KeyMsg>(&msg)) {
      seen.push_back(k->Name());
      if (k->text == "q") return Cmd::Quit();
      if (k->text == "s") return Cmd::Suspend();
    } else if (const auto* w = std::get_if<WindowSizeMsg>(&msg)) {
      seen.push_back("size " + std::to_string(w->width) + "x" + std::to_string(w->height));
    } else if (std::get<TimerMsg>(msg).id == timer) {
      seen.push_back("timer");
    }
    return Cmd::None();
  }
  std::string View() const override { return "seen " + std::to_string(seen.size()) + "\n"; }
};

TEST(Program, DeliversMessagesInOrderAndKeepsTheFinalFrame) {
  TerminalEvent pause;
  ScriptedTerminal term({pause,
                         Bytes("a\x1b"),
                         Bytes("[A"),
                         Bytes("\x1b"),
                         pause,
                         {TerminalEvent::Kind::kResize, {}, {30, 5}},
                         Bytes("q"),
                         Bytes("z")});
  Recorder model;
  Keyboard keys;
  StringOutput out;
  ASSERT_TRUE(tui::Run(model, term, keys, out).has_value());
  // The second Esc is one only once the pause shows nothing follows it; "z"
  // came after quitting and is not delivered.
  EXPECT_EQ(model.seen,
            (std::vector<std::string>{"size 40x10", "timer", "a", "up", "esc", "size 30x5", "q"}));
  std::string text = out.Text();
  EXPECT_EQ(text.substr(text.rfind("\x1b[J") + 3), "seen 7\r\n");
}

TEST(Program, StopsErasingTheFrameAndDrawsItAfreshAtTheNewSize) {
  ScriptedTerminal term({{TerminalEvent::Kind::kStop, {}, {}}, Bytes("s"), Bytes("qs")});
  Recorder model;
  Keyboard keys;
  StringOutput out;
  term.out_ = &out;
  ASSERT_TRUE(tui::Run(model, term, keys, out).has_value());
  // One stop from outside and one the model asked for; none after quitting.
  EXPECT_EQ(model.seen, (std::vector<std::string>{"size 40x10", "timer", "size 50x12", "s",
                                                  "size 50x12", "q"}));
  ASSERT_EQ(term.shownAtStop.size(), 2u);
  for (const auto& shown : term.shownAtStop) EXPECT_TRUE(shown.ends_with("\r\x1b[J")) << shown;
  // After going on, the frame starts afresh where the cursor is.
  std::string after = out.Text().substr(term.shownAtStop[1].size());
  EXPECT_EQ(after.substr(0, after.find("seen")), "\x1b[?7l\r\x1b[J\r\x1b[K");
}

TEST(Program, TerminalFailureEndsTheRunAndErasesTheFrame) {
  class Failing : public ScriptedTerminal {
   public:
    Failing() : ScriptedTerminal({}) {}
    Result<TerminalEvent> Wait(std::chrono::milliseconds) override { return Fail("EOF"); }
  } term;
  Recorder model;
  Keyboard keys;
  StringOutput out;
  auto result = tui::Run(model, term, keys, out);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Text(), "EOF");
  EXPECT_TRUE(out.Text().ends_with("\r\x1b[J"));
}

// Keys read together with the one the first run quit on, and a paste begun
// in that read, reach the second run first, an Enter among them as a blank;
// the second run's own Enter stays one.
TEST(Program, KeysLeftByOneRunReachTheNextAsTypedAhead) {
  ScriptedTerminal term({Bytes("aq\rb\x1b[200~c"), Bytes("\rd\x1b[201~\rq")});
  Keyboard keys;
  Recorder first, second;
  StringOutput out;
  ASSERT_TRUE(tui::Run(first, term, keys, out).has_value());
  ASSERT_TRUE(tui::Run(second, term, keys, out).has_value());
  EXPECT_EQ(first.seen, (std::vector<std::string>{"size 40x10", "a", "q"}));
  EXPECT_EQ(second.seen,
            (std::vector<std::string>{"size 40x10", " ", "b", "paste(c\rd)", "enter", "q"}));
}

// Keys queued before the run that make it quit: the rest stays queued.
TEST(Program, QuittingOnATypedAheadKeyLeavesTheRestQueued) {
  ScriptedTerminal term({});
  Keyboard keys;
  keys.Feed("xqyz", Keyboard::Clock::now());
  Recorder model;
  StringOutput out;
  ASSERT_TRUE(tui::Run(model, term, keys, out).has_value());
  EXPECT_EQ(model.seen, (std::vector<std::string>{"size 40x10", "x", "q"}));
  EXPECT_EQ(keys.Take(), KeyMsg::Rune("y"));
  EXPECT_EQ(keys.Take(), KeyMsg::Rune("z"));
}

TEST(Program, NotATerminal) {
  StringOutput out;
  auto result = OpenTerminal(StringInput(""), out);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Text(), "not a terminal");
}

}  // namespace
}  // namespace kelvra::tui
