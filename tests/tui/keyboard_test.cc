// The keyboard's queue: keys in the order typed across reads, bytes that
// wait for more until their time is up, keys picked out of the queue, the
// bound on what waits unread, keys set aside and put back, and keys typed
// ahead.
#include "tui/keyboard.h"

#include <gtest/gtest.h>

#include "tui/queued_keys.h"

namespace kelvra::tui {
namespace {

using namespace std::chrono_literals;
using Clock = Keyboard::Clock;

TEST(Keyboard, QueuesKeysAcrossReadsInOrder) {
  Keyboard keys;
  const auto t0 = Clock::now();
  keys.Feed("ab\x1b", t0);
  keys.Feed("[Ac\x1b[200~pas", t0 + 1ms);
  EXPECT_EQ(Drain(keys), (std::vector<std::string>{"a", "b", "up", "c"}));
  keys.Feed("te\x1b[201~\x1b", t0 + 2ms);
  EXPECT_EQ(Drain(keys), (std::vector<std::string>{"paste(paste)"}));
  // The lone Esc is one only once nothing followed it in time.
  ASSERT_TRUE(keys.FlushDue().has_value());
  keys.FlushIfDue(*keys.FlushDue() - 1ms);
  EXPECT_FALSE(keys.Take().has_value());
  keys.FlushIfDue(*keys.FlushDue());
  EXPECT_EQ(Drain(keys), (std::vector<std::string>{"esc"}));
  EXPECT_FALSE(keys.FlushDue().has_value());
}

// The wait for the rest of a sequence counts from the last read.
TEST(Keyboard, FlushIsDueAfterTheLastRead) {
  Keyboard keys;
  const auto t0 = Clock::now();
  keys.Feed("\x1b[200~x", t0);
  const auto first = keys.FlushDue();
  keys.Feed("y", t0 + 300ms);
  ASSERT_TRUE(first && keys.FlushDue());
  EXPECT_EQ(*keys.FlushDue() - *first, 300ms);
}

TEST(Keyboard, TakeIfPicksKeysAndLeavesTheRestInOrder) {
  Keyboard keys;
  keys.Feed("a\3b\32c\3", Clock::now());  // Ctrl-C and Ctrl-Z in octal
  auto picked = keys.TakeIf([](const KeyMsg& k) { return k.type == KeyType::kCtrl; });
  std::vector<std::string> names;
  for (const auto& k : picked) names.push_back(k.Name());
  EXPECT_EQ(names, (std::vector<std::string>{"ctrl+c", "ctrl+z", "ctrl+c"}));
  EXPECT_EQ(Drain(keys), (std::vector<std::string>{"a", "b", "c"}));
}

// Keys set aside while later ones are read come back before those.
TEST(Keyboard, KeysPutFirstComeBeforeThoseQueuedSince) {
  Keyboard keys;
  keys.Feed("ab", Clock::now());
  std::vector<KeyMsg> aside = keys.TakeAll();
  EXPECT_FALSE(keys.Take().has_value());
  keys.Feed("c", Clock::now());
  keys.PutFirst(std::move(aside));
  EXPECT_EQ(Drain(keys), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Keyboard, KeysBeyondTheBoundAreDropped) {
  Keyboard keys;
  keys.Feed(std::string(70000, 'k') + "!", Clock::now());
  size_t queued = 0;
  std::string last;
  while (auto key = keys.Take()) {
    ++queued;
    last = key->text;
  }
  EXPECT_EQ(queued, 65536u);
  EXPECT_EQ(last, "k");
}

TEST(TypedAhead, AnEnterIsABlankAndOtherKeysStay) {
  const struct {
    KeyMsg key;
    KeyMsg typedAhead;
  } cases[] = {
      {KeyMsg::Of(KeyType::kEnter), KeyMsg::Rune(" ")},
      {KeyMsg::Of(KeyType::kEnter, true), KeyMsg::Rune(" ")},
      {KeyMsg::Rune("x"), KeyMsg::Rune("x")},
      {KeyMsg::Paste("two\rlines"), KeyMsg::Paste("two\rlines")},
      {KeyMsg::Ctrl('d'), KeyMsg::Ctrl('d')},
      {KeyMsg::Of(KeyType::kTab), KeyMsg::Of(KeyType::kTab)},
  };
  for (const auto& c : cases) EXPECT_EQ(TypedAhead(c.key), c.typedAhead) << c.key.Name();
}

}  // namespace
}  // namespace kelvra::tui
