// The prompt editor without a terminal: Update as a table of key sequences
// and the resulting model, and View as golden text (escape shown as \e).
#include "cli/chat/prompt.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/text_width.h"
#include "cli/chat/visible.h"

namespace kelvra::chat {
namespace {

using tui::KeyMsg;
using tui::KeyType;

using testing::Plain;
using testing::Visible;

// Drives the prompt's model directly, with no terminal behind it: the helpers build key messages,
// Update takes them one by one, and the tests read the model's fields, the command returned or the
// text of View. The first tests cover editing, history, leaving and suggestions; the PromptView
// ones fix the status values and compare frames at various widths and heights. A window size
// message stands in for a resize. Visible keeps styles as readable marks, Plain drops them.
KeyMsg K(KeyType t) {
  return KeyMsg::Of(t);
}

// Makes one key of each byte, so it suits ASCII text alone; a wider character has to be added as a
// Rune of its own.
std::vector<KeyMsg> Typed(std::string_view text) {
  std::vector<KeyMsg> keys;
  for (char c : text) keys.push_back(KeyMsg::Rune(std::string(1, c)));
  return keys;
}

// Lets a case join typed text and special keys in one expression. The left side is taken by value,
// so appending leaves the caller's list as it was.
std::vector<KeyMsg> operator+(std::vector<KeyMsg> a, const std::vector<KeyMsg>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const KeyMsg kCtrlC = KeyMsg::Ctrl('c');
const KeyMsg kCtrlD = KeyMsg::Ctrl('d');

TEST(Prompt, UpdateTable) {
  // The model's state after the last key. With the history {"first", "second"}, hpos 0 and 1 are
  // those entries and 2 is the fresh line below them. The input keeps its blanks while value holds
  // the trimmed entry: two blanks, 11 characters and two blanks leave the cursor at 15.
  struct Want {
    std::string input;
    size_t cursor;
    size_t hpos;
    bool armed = false;
    bool quit = false;
    bool finished = false;
    std::string value = "";
  };
  // Two cases rest on counting. A paste turns each line end into one blank, so "two\nlines\r\n"
  // gives 3 + 1 + 5 + 1 = 10 characters. 3999 pasted characters and "y" fill the limit of 4000,
  // and the "z" is dropped.
  struct Case {
    const char* name;
    std::vector<KeyMsg> keys;
    Want want;
    bool lastQuits = false;     // the last key's command ends the run
    bool lastSuspends = false;  // the last key's command stops the job
  } cases[] = {
      {"typing", Typed("hi"), {"hi", 2, 2}},
      {"ctrl-c clears text without arming", Typed("abc") + std::vector{kCtrlC}, {"", 0, 2}},
      {"second ctrl-c arms", Typed("abc") + std::vector{kCtrlC, kCtrlC}, {"", 0, 2, true}},
      {"third ctrl-c leaves",
       Typed("abc") + std::vector{kCtrlC, kCtrlC, kCtrlC},
       {"", 0, 2, true, true, true},
       true},
      {"a character disarms", {kCtrlC, KeyMsg::Rune("a")}, {"a", 1, 2}},
      {"an arrow disarms", {kCtrlC, K(KeyType::kLeft)}, {"", 0, 2}},
      {"tab disarms", {kCtrlC, K(KeyType::kTab)}, {"", 0, 2}},
      {"esc disarms", {kCtrlC, K(KeyType::kEsc)}, {"", 0, 2}},
      {"ctrl-c after disarming arms again", {kCtrlC, K(KeyType::kEsc), kCtrlC}, {"", 0, 2, true}},
      {"esc clears", Typed("abc") + std::vector{K(KeyType::kEsc)}, {"", 0, 2}},
      {"ctrl-z stops the job and keeps the text",
       Typed("abc") + std::vector{KeyMsg::Ctrl('z')},
       {"abc", 3, 2},
       false,
       true},
      {"ctrl-z disarms", {kCtrlC, KeyMsg::Ctrl('z')}, {"", 0, 2}, false, true},
      {"ctrl-d on an empty line leaves at once", {kCtrlD}, {"", 0, 2, false, true, true}, true},
      {"ctrl-d on text deletes under the cursor",
       Typed("abc") + std::vector{K(KeyType::kHome), kCtrlD},
       {"bc", 0, 2}},
      {"tab completes /s to the first match",
       Typed("/s") + std::vector{K(KeyType::kTab)},
       {"/scan ", 6, 2}},
      {"tab on /x does nothing", Typed("/x") + std::vector{K(KeyType::kTab)}, {"/x", 2, 2}},
      {"tab on plain text does nothing", Typed("hi") + std::vector{K(KeyType::kTab)}, {"hi", 2, 2}},
      {"enter on blanks does nothing",
       Typed("   ") + std::vector{K(KeyType::kEnter)},
       {"   ", 3, 2}},
      {"enter submits the trimmed text",
       Typed("  is it damp?  ") + std::vector{K(KeyType::kEnter)},
       {"  is it damp?  ", 15, 2, false, false, true, "is it damp?"},
       true},
      {"up shows the newest entry", {K(KeyType::kUp)}, {"second", 6, 1}},
      {"up twice", {K(KeyType::kUp), K(KeyType::kUp)}, {"first", 5, 0}},
      {"up past the oldest stays",
       {K(KeyType::kUp), K(KeyType::kUp), K(KeyType::kUp)},
       {"first", 5, 0}},
      {"down on the fresh line does nothing", {K(KeyType::kDown)}, {"", 0, 2}},
      {"up then down: an empty fresh line, typing not restored",
       Typed("draft") + std::vector{K(KeyType::kUp), K(KeyType::kDown)},
       {"", 0, 2}},
      {"down through the history",
       {K(KeyType::kUp), K(KeyType::kUp), K(KeyType::kDown)},
       {"second", 6, 1}},
      {"a paste never submits", {KeyMsg::Paste("two\nlines\r\n")}, {"two lines ", 10, 2}},
      {"the 4001st character is refused",
       {KeyMsg::Paste(std::string(3999, 'x')), KeyMsg::Rune("y"), KeyMsg::Rune("z")},
       {std::string(3999, 'x') + "y", 4000, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tuiState st;
    promptModel m = newPrompt(st, {"first", "second"}, 80, 0);
    tui::Cmd last;
    // Each key's command replaces the one before, so the checks on quit and suspend concern the
    // last key alone.
    for (const auto& k : c.keys) last = m.Update(k);
    EXPECT_EQ(m.in.Value(), c.want.input);
    EXPECT_EQ(m.in.Position(), c.want.cursor);
    EXPECT_EQ(m.hpos, c.want.hpos);
    EXPECT_EQ(m.armed, c.want.armed);
    EXPECT_EQ(m.quit, c.want.quit);
    EXPECT_EQ(m.finished, c.want.finished);
    EXPECT_EQ(m.value, c.want.value);
    EXPECT_EQ(last.quit, c.lastQuits);
    EXPECT_EQ(last.suspend, c.lastSuspends);
  }
}

TEST(Prompt, NewPromptPlaceholderAndWidths) {
  tuiState st;
  // The field is four columns narrower than the terminal, as in 80 to 76 and 23 to 19. The turn
  // picks the hint, and turn 5 shows that of turn 0 again.
  struct Case {
    int width, turn, inputWidth;
    const char* placeholder;
  } cases[] = {
      {80, 0, 76, "Try \"Is Bondi damp this week?\""},
      {80, 3, 76, "Try \"/risk -33.87,151.21\""},
      {30, 5, 26, "Try \"Is Bondi damp this week?\""},
      {23, 4, 19, "Try \"/scan ~/Pictures/ceiling.jpg\""},
  };
  for (const auto& c : cases) {
    promptModel m = newPrompt(st, {"a"}, c.width, c.turn);
    EXPECT_EQ(m.in.Width, c.inputWidth);
    EXPECT_EQ(m.in.Placeholder, c.placeholder);
    EXPECT_EQ(m.in.CharLimit, 4000u);
    EXPECT_TRUE(m.in.Focused());
    // With one entry in the history, the fresh line is position 1.
    EXPECT_EQ(m.hpos, 1u);
  }
}

TEST(Prompt, TickAndWindowSize) {
  tuiState st;
  promptModel m = newPrompt(st, {}, 80, 0);
  // A fixed time can be compared exactly: the model has to take its time from the message, not
  // from the clock.
  auto at = std::chrono::system_clock::time_point(std::chrono::hours(500000));
  tui::Cmd next = m.Update(m.tickMsg(at));
  EXPECT_EQ(m.now, at);
  // Each tick has to ask for the next one, or the clock would stop after the first.
  ASSERT_EQ(next.timers.size(), 1u);
  EXPECT_EQ(next.timers[0].after, std::chrono::seconds(1));
  m.Update(tui::WindowSizeMsg{10, 5});
  EXPECT_EQ(m.width, 10);
  // The width from the message passes through the same four-column margin: 10 leaves 6.
  EXPECT_EQ(m.in.Width, 6);
  EXPECT_EQ(m.Init().timers.size(), 2u);  // the cursor's blink and the clock
}

TEST(Prompt, Suggestions) {
  tuiState st;
  // Sets the text without any key, on a new prompt each time, so the suggestions depend on that
  // text alone.
  auto names = [&](std::string_view typed) {
    promptModel m = newPrompt(st, {}, 80, 0);
    m.in.SetValue(typed);
    std::vector<std::string> out;
    for (const auto& s : m.suggestions()) out.push_back(s.name);
    return out;
  };
  EXPECT_EQ(names("/").size(), 13u);
  // Matches come in the order of the command list, not the alphabet, which is why Tab completes /s
  // to /scan.
  EXPECT_EQ(names("/s"), (std::vector<std::string>{"/scan", "/status", "/sources"}));
  EXPECT_EQ(names("/scan"), std::vector<std::string>{"/scan"});
  // A blank after the name ends the suggestions, as the arguments begin there.
  EXPECT_TRUE(names("/scan ").empty());
  EXPECT_TRUE(names("/x").empty());
  EXPECT_TRUE(names("s").empty());
  EXPECT_TRUE(names("").empty());
}

class PromptView : public ::testing::Test {
 protected:
  // Gives the status bar a known provider, model and endpoint. A test has to pass this st to
  // newPrompt to see them.
  PromptView() {
    st.set([](statusView& v) {
      v.Provider = "ollama";
      v.Model = "qwen3";
      v.Endpoint = "http://127.0.0.1:8080/mcp";
    });
  }
  tuiState st;
};

TEST_F(PromptView, EditingFrameGolden) {
  promptModel m = newPrompt(st, {}, 24, 0);
  // The field has 24 - 4 = 20 columns. Nineteen letters, a character two columns wide and the
  // cursor's cell need 22, so two letters scroll off and 17 + 2 + 1 = 20 remain.
  for (const auto& k : Typed(std::string(19, 'a')) + std::vector{KeyMsg::Rune("界")}) m.Update(k);
  std::string rule = "<rule>" + [] {
    std::string r;
    for (int i = 0; i < 24; ++i) r += "─";
    return r;
  }() + "</>\n";
  // The wide character at the edge scrolls the line by two columns; the
  // status lines are cut to the width.
  std::string input = "<greenBold>› </><cream>aaaaaaaaaaaaaaaaa界</>␛[7m </>\n";
  std::string view = Visible(m.View());
  EXPECT_EQ(view.substr(0, rule.size() * 2 + input.size()), rule + input + rule);
  // The last rule character takes three bytes in UTF-8 and its line feed one, so adding 4 lands on
  // the first status line.
  EXPECT_EQ(Plain(m.View()).substr(Plain(m.View()).rfind("─") + 4),
            "ollama/qwen3 │ 127.0.0.1\n"
            "Today   allowance appear\n"
            "/help commands · ↑↓ hist\n");
}

TEST_F(PromptView, PlainFrames) {
  // What stands below the field depends on its state: the command list while a slash is typed, or
  // the exit notice once armed, each in place of the status bar.
  struct Case {
    const char* name;
    std::vector<KeyMsg> keys;
    std::string below;  // what follows the lower rule, without styles
  } cases[] = {
      {"slash lists every command", Typed("/"),
       "  /help     list commands\n"
       "  /risk     LAT,LON  mould risk, no model\n"
       "  /weather  LAT,LON  forecast\n"
       "  /history  LAT,LON  weather history\n"
       "  /flood    LAT,LON  river flood risk\n"
       "  /air      LAT,LON  air quality\n"
       "  /scan     PHOTO|URL  check a photo for visible mould\n"
       "  /tools    list Kelvra tools\n"
       "  /status   data freshness\n"
       "  /sources  credits so far\n"
       "  /model    current model\n"
       "  /clear    start a new conversation\n"
       "  /exit     quit\n"},
      {"armed", {kCtrlC}, "Press Ctrl-C again to exit\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // At 100 columns no line of the list is cut.
    promptModel m = newPrompt(st, {}, 100, 0);
    for (const auto& k : c.keys) m.Update(k);
    std::string plain = Plain(m.View());
    EXPECT_EQ(plain.substr(plain.rfind("─") + 4), c.below);
  }
}

TEST_F(PromptView, FinishedFrames) {
  promptModel m = newPrompt(st, {}, 80, 0);
  for (const auto& k : Typed(" is it damp? ") + std::vector{K(KeyType::kEnter)}) m.Update(k);
  // Once submitted, the frame shrinks to the trimmed entry, without rules, status or cursor.
  EXPECT_EQ(Visible(m.View()), "<greenBold>› </><cream>is it damp?</>\n");
  promptModel left = newPrompt(st, {}, 80, 0);
  left.Update(kCtrlD);
  // Leaving draws an empty frame, so no prompt stays behind.
  EXPECT_EQ(left.View(), "");
}

// Rules, field and status bar fit a narrow terminal, so nothing wraps and
// the cursor stays on screen.
TEST_F(PromptView, NarrowTerminalFramesFitTheWidth) {
  for (int width : {23, 10, 5}) {
    SCOPED_TRACE(width);
    promptModel m = newPrompt(st, {}, width, 1);
    std::istringstream lines(Plain(m.View()));
    std::string rule;
    for (int i = 0; i < width; ++i) rule += "─";
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, rule);
    // Widths are measured in display columns, because the bytes of the rule and the arrows
    // outnumber the columns they fill.
    while (std::getline(lines, line))
      EXPECT_LE(DisplayWidth(line), static_cast<size_t>(width)) << line;
  }
}

// Narrowed after a long entry, the field is drawn anew at the new width:
// the text scrolls so the cursor stays in the terminal's columns.
TEST_F(PromptView, NarrowingKeepsTheCursorOnScreen) {
  for (int width : {60, 23, 10}) {
    SCOPED_TRACE(width);
    promptModel m = newPrompt(st, {}, 100, 0);
    // At 100 columns the field holds 96, so the 90 letters fit without scrolling. Each width below
    // is too small for them, and the resize itself has to scroll the text.
    for (const auto& k : Typed(std::string(90, 'a'))) m.Update(k);
    m.Update(tui::WindowSizeMsg{width, 30});
    std::istringstream lines(m.View());
    std::string field;
    std::getline(lines, field);
    // The first read takes the upper rule; this one replaces it with the field's line.
    std::getline(lines, field);
    // Reverse video draws the cursor's cell, so finding it shows that the cursor is still in the
    // line.
    EXPECT_NE(field.find("\x1b[7m"), std::string::npos) << Visible(field);
    EXPECT_LE(DisplayWidth(Plain(field)), static_cast<size_t>(width)) << field;
  }
}

// On fewer rows than the field and its rules need, the field is the first
// line, so the terminal's cut from the bottom keeps it.
TEST_F(PromptView, FewRowsPutTheFieldFirst) {
  // The field and its two rules need three rows. With three the upper rule comes first; with one
  // or two the field moves above it.
  struct Case {
    int rows;
    std::string first, second;
  } cases[] = {
      {1, "› draft", "────────────────────"},
      {2, "› draft", "────────────────────"},
      {3, "────────────────────", "› draft"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    promptModel m = newPrompt(st, {}, 20, 0);
    for (const auto& k : Typed("draft")) m.Update(k);
    m.Update(tui::WindowSizeMsg{20, c.rows});
    std::istringstream lines(Plain(m.View()));
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    // Compares the beginning alone, since the field's line goes on after the text.
    EXPECT_EQ(first.substr(0, c.first.size()), c.first);
    EXPECT_EQ(second.substr(0, c.second.size()), c.second);
  }
}

}  // namespace
}  // namespace kelvra::chat
