// The full-screen chat's permission question on a scripted terminal: which
// answers allow, Ctrl-C, a lost terminal, keys typed before it was shown, and
// what stays on screen.
#include "cli/chat/confirm.h"

#include <gtest/gtest.h>

#include "cli/chat/visible.h"
#include "tui/queued_keys.h"
#include "tui/scripted_terminal.h"

namespace kelvra::chat {
namespace {

using testing::Visible;
using tui::Bytes;

const Spans kQuestion = {{"Allow", {}}, {R"( get_flood_risk {"latitude":1} [y/N])", {}}};

chatTerminal Scripted(std::deque<tui::TerminalEvent> events) {
  chatTerminal term;
  term.raw = std::make_unique<tui::ScriptedTerminal>(std::move(events));
  return term;
}

struct AnswerCase {
  const char* name;
  std::deque<tui::TerminalEvent> reads;
  bool allowed;
  bool interrupted;
};

TEST(Confirm, OnlyAnAnswerStartingWithYAllows) {
  const AnswerCase cases[] = {
      {"y", {Bytes("y\r")}, true, false},
      {"yes split over reads", {Bytes("y"), Bytes("es"), Bytes("\r")}, true, false},
      {"Yes after blanks", {Bytes("  Yes\r")}, true, false},
      {"pasted", {Bytes("\x1b[200~yes\x1b[201~\r")}, true, false},
      {"edited to y", {Bytes("n\x7fy\r")}, true, false},
      {"empty", {Bytes("\r")}, false, false},
      {"n", {Bytes("n\r")}, false, false},
      {"another word", {Bytes("ay\r")}, false, false},
      {"Ctrl-D on nothing", {Bytes("\x04")}, false, false},
      {"Ctrl-C after y", {Bytes("y\x03")}, false, true},
      {"the terminal lost after y", {Bytes("y")}, false, false},
  };
  for (const AnswerCase& c : cases) {
    chatTerminal term = Scripted(c.reads);
    StringOutput out;
    confirmResult got = askConfirm(term, out, kQuestion);
    EXPECT_EQ(got.allowed, c.allowed) << c.name;
    EXPECT_EQ(got.interrupted, c.interrupted) << c.name;
  }
}

// A "y" and Enter typed during the answer are no answer to the question
// shown after them; they wait, before the keys read with the answer's
// Enter, for the next prompt.
TEST(Confirm, KeysTypedBeforeTheQuestionDoNotAnswerIt) {
  chatTerminal term = Scripted({Bytes("\rnext")});
  term.keys.Feed("y\r", tui::Keyboard::Clock::now());
  StringOutput out;
  EXPECT_FALSE(askConfirm(term, out, kQuestion).allowed);
  EXPECT_EQ(tui::Drain(term.keys), (std::vector<std::string>{"y", "enter", "n", "e", "x", "t"}));
}

// Ctrl-Z stops the job; the question is still asked once it goes on.
TEST(Confirm, AStopKeepsTheQuestion) {
  chatTerminal term = Scripted({Bytes("\x1a"), Bytes("y\r")});
  auto& scripted = static_cast<tui::ScriptedTerminal&>(*term.raw);
  StringOutput out;
  scripted.out_ = &out;
  EXPECT_TRUE(askConfirm(term, out, kQuestion).allowed);
  EXPECT_EQ(scripted.shownAtStop.size(), 1u);
}

// The answer is shown as typed, beside the question's last line, which is
// wrapped to leave room for it; once answered, the question and the answer
// stay as one line.
TEST(Confirm, ShowsTheAnswerAsTyped) {
  confirmModel m(kQuestion, 30);
  m.Init();
  for (const char* typed : {"y", "e"}) m.Update(tui::KeyMsg::Rune(typed));
  const std::string open = Visible(m.View());
  EXPECT_EQ(open.substr(0, open.find('\n')), "Allow get_flood_risk");
  EXPECT_NE(open.find("[y/N] ye"), std::string::npos) << open;
  m.Update(tui::KeyMsg::Rune("s"));
  m.Update(tui::KeyMsg::Of(tui::KeyType::kEnter));
  EXPECT_EQ(m.View(), R"(Allow get_flood_risk {"latitude":1} [y/N] yes)"
                      "\n");
}

}  // namespace
}  // namespace kelvra::chat
