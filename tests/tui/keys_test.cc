// Key decoding from byte streams, whole and split at every position.
#include "tui/keys.h"

#include <gtest/gtest.h>

namespace kelvra::tui {
namespace {

std::vector<std::string> Names(const std::vector<KeyMsg>& keys) {
  std::vector<std::string> names;
  for (const auto& k : keys) names.push_back(k.Name());
  return names;
}

void Append(std::vector<KeyMsg>& all, std::vector<KeyMsg> more) {
  all.insert(all.end(), more.begin(), more.end());
}

// Feeds `parts` one after another, then gives up waiting.
std::vector<std::string> Decode(const std::vector<std::string>& parts) {
  KeyDecoder d;
  std::vector<KeyMsg> keys;
  for (const auto& p : parts) Append(keys, d.Feed(p));
  Append(keys, d.Flush());
  EXPECT_FALSE(d.FlushAfter().has_value());
  return Names(keys);
}

struct KeyCase {
  std::string bytes;
  std::vector<std::string> keys;
};

const KeyCase kCases[] = {
    {"a", {"a"}},
    {"é界😀", {"é", "界", "😀"}},
    {"e\xcc\x81", {"e", "\xcc\x81"}},  // a combining accent is a character of its own
    {"\r", {"enter"}},
    {"\n", {"enter"}},
    {"\t", {"tab"}},
    {"\x7f\x08", {"backspace", "backspace"}},
    {"\x01\x03\x04\x05\x0b\x15\x17",
     {"ctrl+a", "ctrl+c", "ctrl+d", "ctrl+e", "ctrl+k", "ctrl+u", "ctrl+w"}},
    {"\x1b", {"esc"}},
    {"\x1b\x1b", {"esc", "esc"}},
    {"\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
    {"\x1bOA\x1bOH\x1bOF", {"up", "home", "end"}},
    {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {"home", "end", "home", "end", "home", "end"}},
    {"\x1b[3~\x1b[2~\x1b[5~\x1b[6~\x1b[Z", {"delete", "insert", "pgup", "pgdown", "shift+tab"}},
    {"\x1b[1;5C\x1b[1;5D\x1b[3;5~", {"ctrl+right", "ctrl+left", "ctrl+delete"}},
    {"\x1b[1;3C\x1b[1;3D", {"alt+right", "alt+left"}},
    {"\x1b\x1b[C\x1b\x1b[D", {"alt+right", "alt+left"}},
    {"\x1b"
     "b\x1b"
     "f\x1b"
     "d\x1b\x7f",
     {"alt+b", "alt+f", "alt+d", "alt+backspace"}},
    {"\x1b\xc3\xa9", {"alt+é"}},
    {"ab\x1b[Dc", {"a", "b", "left", "c"}},
    {"\x1b[200~two\r\nlines\x1b[201~x", {"paste(two\r\nlines)", "x"}},
    {"\x1b[200~\x1b[A\x03\r\x1b[201~", {"paste(\x1b[A\x03\r)"}},
    {"\x1b[200~\x1b[201~", {"paste()"}},
    {"\x1b[5n\x1b[?1;2cz", {"z"}},  // replies and unknown sequences are dropped
    // Bytes that are not UTF-8 show as U+FFFD, one per broken character; C1
    // controls are dropped.
    {"\xff\xc3(a\xed\xa0\x80\xc2\x85\xe2\x82!", {"�", "�", "(", "a", "�", "�", "!"}},
    {"x\xe2\x82", {"x", "�"}},  // a character cut off by the end of input
    // Control strings (terminal replies) are dropped whole, whatever ends them.
    {"\x1b]11;rgb:1e1e/1e1e/1e1e\x07"
     "a\x1b]10;rgb:0/0/0\x1b\\b",
     {"a", "b"}},
    {"\x1bP1$r0m\x1b\\c\x1b_Gi=1;OK\x1b\\\x1b^note\x07"
     "d",
     {"c", "d"}},
    {"\x1b]2;title\x1b[Ae", {"up", "e"}},  // an Esc ends the string and starts a key
    {"f\x1b]11;rgb:ff", {"f"}},            // never ended: dropped at the timeout
    {"\x1b\x1b]0;x\x07g", {"esc", "g"}},
    {"\x00\x1c", {}},
};

TEST(KeyDecoder, WholeStreams) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Decode({c.bytes}), c.keys);
  }
}

TEST(KeyDecoder, SplitAtEveryPosition) {
  for (const auto& c : kCases) {
    for (size_t at = 0; at <= c.bytes.size(); ++at) {
      SCOPED_TRACE(testing::PrintToString(c.bytes) + " split at " + std::to_string(at));
      EXPECT_EQ(Decode({c.bytes.substr(0, at), c.bytes.substr(at)}), c.keys);
    }
  }
}

TEST(KeyDecoder, ByteByByte) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    std::vector<std::string> parts;
    for (char b : c.bytes) parts.emplace_back(1, b);
    EXPECT_EQ(Decode(parts), c.keys);
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  KeyDecoder d;
  EXPECT_TRUE(d.Feed("\x1b").empty());
  ASSERT_TRUE(d.FlushAfter().has_value());
  EXPECT_LE(*d.FlushAfter(), std::chrono::milliseconds(100));
  // A sequence completed before the timeout is not an Esc.
  EXPECT_EQ(Names(d.Feed("[A")), std::vector<std::string>{"up"});
  EXPECT_FALSE(d.FlushAfter().has_value());
  d.Feed("\x1b");
  EXPECT_EQ(Names(d.Flush()), std::vector<std::string>{"esc"});
}

TEST(KeyDecoder, ControlStringWaitsForItsEndWithoutTyping) {
  KeyDecoder d;
  EXPECT_TRUE(d.Feed("\x1bP1$r0m").empty());
  EXPECT_TRUE(d.FlushAfter().has_value());
  EXPECT_TRUE(d.Feed("\x1b").empty());  // half an ST
  EXPECT_EQ(Names(d.Feed("\\q")), std::vector<std::string>{"q"});
  EXPECT_FALSE(d.FlushAfter().has_value());
}

TEST(KeyDecoder, UnfinishedPasteIsDeliveredAfterTheLongerWait) {
  KeyDecoder d;
  EXPECT_TRUE(d.Feed("\x1b[200~half a line\r").empty());
  ASSERT_TRUE(d.FlushAfter().has_value());
  EXPECT_GT(*d.FlushAfter(), std::chrono::milliseconds(100));
  EXPECT_EQ(Names(d.Flush()), std::vector<std::string>{"paste(half a line\r)"});
  // The late end marker is dropped like any unknown sequence.
  EXPECT_EQ(Names(d.Feed("\x1b[201~q")), std::vector<std::string>{"q"});
}

TEST(KeyDecoder, HugePasteIsCapped) {
  KeyDecoder d;
  std::vector<KeyMsg> keys = d.Feed("\x1b[200~");
  for (int i = 0; i < 2100; ++i) Append(keys, d.Feed(std::string(1000, 'x')));
  Append(keys, d.Feed("\x1b[201~"));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].text.size(), size_t{1} << 20);
}

}  // namespace
}  // namespace kelvra::tui
