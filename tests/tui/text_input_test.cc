// The one-line field: editing keys as a table, paste rules, the limit, and
// the view with scrolling (escape sequences shown as \e).
#include "tui/text_input.h"

#include <gtest/gtest.h>

#include "tui/visible.h"

namespace kelvra::tui {
namespace {

using testing::Visible;

// A key without modifiers. Cases that need one call KeyMsg::Of themselves, where the second
// argument is alt and the third ctrl.
KeyMsg K(KeyType t) {
  return KeyMsg::Of(t);
}

// Focused here because a field drops keys until it has the focus. A limit of 0 does not cap the
// text: the editing cases type and paste under it and expect everything to arrive.
TextInput Field(int width = 0, size_t limit = 0) {
  TextInput in;
  in.Width = width;
  in.CharLimit = limit;
  in.Focus();
  return in;
}

// Drops the Cmd that Update returns, so blink timers asked for by these keys never fire and the
// cursor stays drawn for the view checks.
void Type(TextInput& in, const std::vector<KeyMsg>& keys) {
  for (const auto& k : keys) in.Update(k);
}

// Makes one key per byte, so the text must be ASCII: "界" would arrive as three broken pieces.
// Cases with wider characters pass them whole through KeyMsg::Rune or KeyMsg::Paste.
std::vector<KeyMsg> Text(std::string_view s) {
  std::vector<KeyMsg> keys;
  for (char c : s) keys.push_back(KeyMsg::Rune(std::string(1, c)));
  return keys;
}

// Appends to its own copy of the first list, so the keys are pressed in the order the case reads.
std::vector<KeyMsg> Then(std::vector<KeyMsg> a, const std::vector<KeyMsg>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TextInput, EditingKeys) {
  struct Case {
    const char* name;
    std::vector<KeyMsg> keys;
    // UTF-8 bytes after the last key. In the first paste case \r\n gives one blank, not two, and a
    // dropped ESC leaves its "[31m" behind as plain text.
    std::string value;
    // Counts characters as the user sees them, neither bytes nor code points: "a界" with an accent
    // is 6 bytes and 3 code points, but position 2.
    size_t pos;
  } cases[] = {
      {"typing", Text("hello"), "hello", 5},
      {"backspace", Then(Text("hello"), {K(KeyType::kBackspace)}), "hell", 4},
      {"ctrl+h", Then(Text("hi"), {KeyMsg::Ctrl('h')}), "h", 1},
      {"backspace at start", {K(KeyType::kBackspace)}, "", 0},
      {"left and insert", Then(Text("ac"), {K(KeyType::kLeft), KeyMsg::Rune("b")}), "abc", 2},
      {"home and delete", Then(Text("abc"), {K(KeyType::kHome), K(KeyType::kDelete)}), "bc", 0},
      {"ctrl+a ctrl+d", Then(Text("abc"), {KeyMsg::Ctrl('a'), KeyMsg::Ctrl('d')}), "bc", 0},
      {"ctrl+e", Then(Text("abc"), {KeyMsg::Ctrl('a'), KeyMsg::Ctrl('e')}), "abc", 3},
      {"ctrl+b ctrl+f",
       Then(Text("abc"), {KeyMsg::Ctrl('b'), KeyMsg::Ctrl('b'), KeyMsg::Ctrl('f')}), "abc", 2},
      {"right at end", Then(Text("ab"), {K(KeyType::kRight)}), "ab", 2},
      {"ctrl+k", Then(Text("abcd"), {K(KeyType::kLeft), K(KeyType::kLeft), KeyMsg::Ctrl('k')}),
       "ab", 2},
      {"ctrl+u", Then(Text("abcd"), {K(KeyType::kLeft), KeyMsg::Ctrl('u')}), "d", 0},
      {"ctrl+w", Then(Text("one two  "), {KeyMsg::Ctrl('w')}), "one ", 4},
      {"alt+backspace", Then(Text("one two"), {KeyMsg::Of(KeyType::kBackspace, true)}), "one ", 4},
      {"alt+b", Then(Text("one two"), {KeyMsg::Rune("b", true)}), "one two", 4},
      {"ctrl+left twice",
       Then(Text("one two"),
            {KeyMsg::Of(KeyType::kLeft, false, true), KeyMsg::Of(KeyType::kLeft, false, true)}),
       "one two", 0},
      {"alt+f", Then(Text("one two"), {K(KeyType::kHome), KeyMsg::Rune("f", true)}), "one two", 3},
      {"alt+right", Then(Text("one two"), {K(KeyType::kHome), KeyMsg::Of(KeyType::kRight, true)}),
       "one two", 3},
      {"alt+d", Then(Text("one two"), {K(KeyType::kHome), KeyMsg::Rune("d", true)}), " two", 0},
      {"other alt letters type nothing", {KeyMsg::Rune("x", true)}, "", 0},
      {"paste: line breaks become blanks, controls go",
       {KeyMsg::Paste("a\r\nb\rc\nd\te\x1b[31mf\x07g\xc2\x85h")},
       "a b c d e[31mfgh",
       16},
      {"paste: bytes that are not UTF-8 show as U+FFFD",
       {KeyMsg::Paste("a\xff\xe2\x82"
                      "b\xed\xa0\x80"
                      "c\xc3")},
       "a��b�c�",
       7},
      {"paste in the middle", Then(Text("[]"), {K(KeyType::kLeft), KeyMsg::Paste("x\ny")}), "[x y]",
       4},
      {"a combining mark joins the character before it",
       Then(Text("a"), {KeyMsg::Rune("界"), KeyMsg::Rune("\xcc\x81")}), "a界\xcc\x81", 2},
      {"backspace takes a letter with its accent",
       Then(Text("ae"), {KeyMsg::Rune("\xcc\x81"), K(KeyType::kBackspace)}), "a", 1},
      {"backspace takes a whole flag",
       {KeyMsg::Rune("\xf0\x9f\x87\xa6"), KeyMsg::Rune("\xf0\x9f\x87\xba"), K(KeyType::kBackspace)},
       "",
       0},
      {"the cursor steps over an emoji sequence",
       {KeyMsg::Paste("x\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbby"), K(KeyType::kLeft),
        K(KeyType::kLeft), K(KeyType::kDelete)},
       "xy",
       1},
      {"an accent typed inside the text joins the letter before it",
       Then(Text("ab"), {K(KeyType::kLeft), KeyMsg::Rune("\xcc\x81")}),
       "a\xcc\x81"
       "b",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new field for each case, so no text or cursor position leaks from one row into the next.
    TextInput in = Field();
    Type(in, c.keys);
    EXPECT_EQ(in.Value(), c.value);
    // Checked beside the value because pure movement leaves the text alone: after alt+b in "one
    // two" only the position, 4, tells that the key worked.
    EXPECT_EQ(in.Position(), c.pos);
  }
}

// The limit counts characters, not bytes: 3999 letters and one "界" are 4000 characters and fit,
// though they take 4002 bytes.
TEST(TextInput, CharacterLimit) {
  TextInput in = Field(20, 4000);
  // One short of the limit, so the next character lands exactly on it.
  in.SetValue(std::string(3999, 'x'));
  in.Update(KeyMsg::Rune("界"));
  EXPECT_EQ(in.Value().size(), 3999u + 3);
  in.Update(KeyMsg::Rune("y"));  // the 4001st character
  EXPECT_EQ(in.Value(), std::string(3999, 'x') + "界");
  // Removes all three bytes of "界" and so frees a single place, which is why only the "a" of the
  // paste fits.
  in.Update(K(KeyType::kBackspace));
  in.Update(KeyMsg::Paste("abc"));  // cut at the limit
  EXPECT_EQ(in.Value(), std::string(3999, 'x') + "a");
}

// Built without Field, which would give it the focus.
TEST(TextInput, UnfocusedIgnoresKeys) {
  TextInput in;
  in.Update(KeyMsg::Rune("a"));
  EXPECT_EQ(in.Value(), "");
}

TEST(TextInput, ViewGolden) {
  struct Case {
    const char* name;
    std::string value;
    std::vector<KeyMsg> keys;  // after setting the value
    // The cell between \e[7m and \e[0m is the cursor. Square brackets mark text that went through
    // TextStyle and angle brackets the placeholder's style; the cursor cell gets neither, and an
    // empty run leaves no "[]".
    std::string view;
  } cases[] = {
      {"placeholder", "", {}, "> \\e[7mT\\e[0m<ry it>"},
      {"cursor at the end", "abc", {}, "> [abc]\\e[7m \\e[0m"},
      {"cursor on a character", "abc", {K(KeyType::kLeft)}, "> [ab]\\e[7mc\\e[0m"},
      {"scrolled to the end", "abcdefghijkl", {}, "> [efghijkl]\\e[7m \\e[0m"},
      {"home shows the start", "abcdefghijkl", {K(KeyType::kHome)}, "> \\e[7ma\\e[0m[bcdefghi]"},
      // A wide character that would straddle the right edge is left out.
      {"wide at the edge", "abcdefgh界", {K(KeyType::kHome)}, "> \\e[7ma\\e[0m[bcdefgh]"},
      // Typing it at the end scrolls by two columns.
      {"wide typed at the edge", "abcdefgh", {KeyMsg::Rune("界")}, "> [cdefgh界]\\e[7m \\e[0m"},
      {"back into the scrolled part",
       "abcdefghijkl",
       {K(KeyType::kHome), K(KeyType::kEnd), K(KeyType::kLeft), K(KeyType::kLeft)},
       "> [efghij]\\e[7mk\\e[0m[l]"},
      {"a lone combining mark under the cursor shows on a blank",
       "\u0301b",
       {K(KeyType::kHome)},
       "> \\e[7m \u0301\\e[0m[b]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Nine columns for text and cursor together, with the prompt not counted. Twelve letters with
    // the cursor behind them therefore show the last eight and the cursor's blank.
    TextInput in = Field(9);
    in.Prompt = "> ";
    in.Placeholder = "Try it";
    in.TextStyle = [](std::string_view s) { return "[" + std::string(s) + "]"; };
    in.PlaceholderStyle = [](std::string_view s) { return "<" + std::string(s) + ">"; };
    // Leaves the cursor behind the last character, which is where the keys of each case start
    // from.
    in.SetValue(c.value);
    Type(in, c.keys);
    EXPECT_EQ(Visible(in.View()), c.view);
  }
}

// The view follows Width, not the 10 columns in the message: five letters and the cursor's blank
// fill the 6.
TEST(TextInput, ANarrowerFieldScrollsToKeepTheCursor) {
  TextInput in = Field(40);
  in.SetValue("abcdefghijklmnopqrstuvwxyz");
  in.Width = 6;
  in.Update(WindowSizeMsg{10, 5});
  EXPECT_EQ(Visible(in.View()), "vwxyz\\e[7m \\e[0m");
}

// No time passes here: the test plays the clock by handing each timer's id back as a TimerMsg.
TEST(TextInput, BlinkTogglesTheCursorAndKeysRestartIt) {
  TextInput in = Field();
  in.SetValue("ab");
  Cmd blink = in.Blink();
  ASSERT_EQ(blink.timers.size(), 1u);
  Cmd next = in.Update(TimerMsg{blink.timers[0].id, {}});
  // With the cursor hidden its cell is still drawn, as a plain blank, so the line keeps its width.
  EXPECT_EQ(Visible(in.View()), "ab ");
  ASSERT_EQ(next.timers.size(), 1u);
  // Pressed while the cursor is hidden: it must show at once, and the timer in `next` gives way to
  // the one returned here.
  Cmd afterKey = in.Update(KeyMsg::Rune("c"));
  EXPECT_EQ(Visible(in.View()), "abc\\e[7m \\e[0m");
  // The superseded timer does nothing.
  EXPECT_TRUE(in.Update(TimerMsg{next.timers[0].id, {}}).timers.empty());
  // Had the old timer still counted, the cursor would be hidden now.
  EXPECT_EQ(Visible(in.View()), "abc\\e[7m \\e[0m");
  ASSERT_EQ(afterKey.timers.size(), 1u);
  // The key's own timer does toggle the cursor, so blinking was restarted and not merely stopped.
  in.Update(TimerMsg{afterKey.timers[0].id, {}});
  EXPECT_EQ(Visible(in.View()), "abc ");
}

}  // namespace
}  // namespace kelvra::tui
