// Sign-in pieces that need no service: reading a pasted line from a
// non-terminal, the key's tail and prefix, the flow's prompts, retries and
// browser step for keys refused before anything is sent, and the two forms
// of a failed key check.
#include <gtest/gtest.h>

#include <cstdlib>

#include "build_settings.h"
#include "cli/app_harness.h"
#include "cli/onboard/onboard.h"
#include "support/process.h"

namespace kelvra::onboard {
namespace {

// The App on in-memory streams with no key saved.
kelvra::testing::AppHarness Harness(std::string input, bool interactive) {
  kelvra::testing::AppHarness h(std::move(input));
  // Set by hand, so the interactive path can run on in-memory streams.
  h.app->Interactive = interactive;
  return h;
}

// Reading stops after a line feed or after 400 bytes, whichever comes first, and blanks around the
// text are trimmed afterwards. With 399 letters the line feed is byte 400 and is consumed. In the
// last case the leading blank uses up one of the 400, so 399 letters come back and the X stays
// unread.
TEST(ReadSecretLine, PipedLines) {
  struct Case {
    std::string input;
    std::string line;
    std::string rest;  // what a later reader still finds
  } cases[] = {
      {"  " + std::string(build::kKeyPrefix) + "abc \r\nnext\n",
       std::string(build::kKeyPrefix) + "abc", "next\n"},
      {"no line feed", "no line feed", ""},
      {"\n\nsecond\n", "", "\nsecond\n"},
      {"", "", ""},
      {std::string(400, 'k') + "REST\n", std::string(400, 'k'), "REST\n"},
      {std::string(399, 'k') + "\nREST", std::string(399, 'k'), "REST"},
      {" " + std::string(399, 'k') + "X", std::string(399, 'k'), "X"},
  };
  for (const auto& c : cases) {
    StringInput in(c.input);
    StringOutput echo;
    auto line = readSecretLine(in, echo);
    // Empty input is a success with an empty line, not an error.
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, c.line);
    EXPECT_EQ(echo.Text(), "");
    // Draining the same stream shows that nothing beyond the line was read ahead; a later reader
    // depends on those bytes.
    std::string rest;
    while (auto byte = *in.ReadByte()) rest += *byte;
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(ReadSecretLine, ReadErrorGivesNoText) {
  struct Broken : Input {
    Result<std::optional<char>> ReadByte() override {
      // Three letters arrive before the failure, so there is partial text that must be dropped in
      // favour of the error.
      if (n++ < 3) return std::optional<char>('k');
      return Fail("read standard input: input/output error");
    }
    int n = 0;
  } in;
  StringOutput echo;
  auto line = readSecretLine(in, echo);
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error().Text(), "read standard input: input/output error");
}

TEST(Keys, TailAndPrefix) {
  // The tail is the last four characters; a shorter key comes back whole.
  EXPECT_EQ(keyTail(std::string(build::kKeyPrefix) + "0123456789abcdef"), "cdef");
  EXPECT_EQ(keyTail("abc"), "abc");
  EXPECT_EQ(keyTail(""), "");
  // Counted in characters, not bytes: "€€ab" is four characters but eight bytes, and a cut by
  // bytes would lose the first €.
  EXPECT_EQ(keyTail("key€€ab"), "€€ab");
  // Trailing blanks count as part of the key here; trimming is left to the line reader.
  EXPECT_EQ(keyTail(std::string(build::kKeyPrefix) + "ab  "), "ab  ");
  // The bare prefix is enough, with nothing after it.
  EXPECT_TRUE(hasKeyPrefix(std::string(build::kKeyPrefix) + ""));
  EXPECT_TRUE(hasKeyPrefix(std::string(build::kKeyPrefix) + "x"));
  // The match is exact and starts at the first byte, so a shortened prefix, other letter case or a
  // leading blank all fail.
  EXPECT_FALSE(hasKeyPrefix("kvr_live"));
  EXPECT_FALSE(hasKeyPrefix("KVR_LIVE_x"));
  EXPECT_FALSE(hasKeyPrefix(" kvr_live_x"));
  EXPECT_EQ(notAKeyError().Text(), "that does not look like a Kelvra key (it starts with " +
                                       std::string(build::kKeyPrefix) + ")");
}

const std::string kSteps = "  1. Get a free developer key at " + std::string(build::kKeysPage) +
                           "\n" +
                           "  2. Paste it below. It stays hidden and is saved in your keychain.\n";
// Printed only in the interactive cases, as the others never open a browser.
const std::string kBrowserHint =
    "     Press Enter on an empty line to open the keys page in your browser.\n";
// Goes to standard error, while the steps and the retry messages go to standard output.
const std::string kPrompt = "  › Paste your Kelvra developer key: ";
const std::string kNotAKey =
    "that does not look like a Kelvra key (it starts with " + std::string(build::kKeyPrefix) + ")";
const std::string kNoKey = "no key entered: get one at " + std::string(build::kKeysPage);

// Every case ends in an error before any key reaches the service or the store. In the second one
// the first empty line opens the browser and the next ends the flow, so the key on the third line
// is never read and two prompts appear.
TEST(LoginFlow, KeysRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::string input;
    bool interactive;
    // Counts keys, not prompts: the empty line that opens the browser uses up no attempt, so the
    // case with 1 attempt still shows 2 prompts.
    int attempts;
    // The command "true" starts and succeeds without opening anything; the nonexistent path makes
    // starting fail.
    const char* browser;  // KELVRA_BROWSER
    std::string out;
    int prompts;
    std::string error;
  } cases[] = {
      {"three bad keys: two retries, then the third key's error", "a\nkvr_live\nc\n", true, 3,
       "true",
       kSteps + kBrowserHint + "\n" + "  " + kNotAKey + ". Try again.\n" + "  " + kNotAKey +
           ". Try again.\n",
       3, kNotAKey},
      {"an empty line opens the browser once, the next ends the flow", "\n\nkvr_live_x\n", true, 3,
       "true",
       kSteps + kBrowserHint + "\n" +
           "  Opened the keys page. Sign in, create a key, then paste it here.\n",
       2, kNoKey},
      {"an opener that cannot start gives the address instead", "\nshort\n", true, 1,
       "/nonexistent/opener",
       kSteps + kBrowserHint + "\n" + "  Open " + build::kKeysPage +
           " in your browser, create a key, then paste it here.\n",
       2, kNotAKey},
      {"not interactive: one attempt, no browser", "bad\nkvr_live_x\n", false, 1, "true",
       kSteps + "\n", 1, kNotAKey},
      {"not interactive: an empty line ends the flow", "\n", false, 1, "true", kSteps + "\n", 1,
       kNoKey},
      {"end of input counts as an empty line", "", false, 1, "true", kSteps + "\n", 1, kNoKey},
      {"zero attempts", std::string(build::kKeyPrefix) + "x\n", false, 0, "true", kSteps + "\n", 0,
       "not signed in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("KELVRA_BROWSER", c.browser, 1);
    auto h = Harness(c.input, c.interactive);
    auto result = loginFlow(*h.app, Context::Background(), c.attempts);
    // Cleared before the first assertion that can leave the test, so the setting does not leak
    // into later tests.
    unsetenv("KELVRA_BROWSER");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().Text(), c.error);
    EXPECT_EQ(h.out->Text(), c.out);
    std::string prompts;
    // The prompts follow one another without line feeds because piped input is not echoed.
    for (int i = 0; i < c.prompts; ++i) prompts += kPrompt;
    // Input that is not a terminal leaves the last prompt's line open; the
    // flow ends it so the error gets a line of its own.
    if (c.prompts > 0) prompts += "\n";
    EXPECT_EQ(h.err->Text(), prompts);
    // A refused key must never be saved.
    EXPECT_EQ(h.creds->sets, 0);
  }
}

TEST(VerifyKey, UnreachableNamesTheHostAndKeepsTheCause) {
  auto h = Harness("", false);
  // Nothing listens on this port, so the connection is refused at once and no service is needed.
  std::string host = "127.0.0.1:" + std::to_string(kelvra::testing::UnusedLoopbackPort());
  h.app->Endpoint = "http://" + host + "/mcp";
  auto result =
      verifyKey(*h.app, Context::Background(), std::string(build::kKeyPrefix) + "0123456789abcdef");
  ASSERT_FALSE(result.has_value());
  // The transport's own message. It is expected twice: at the end of the full text, and alone as
  // the cause, which callers can examine.
  const std::string cause = "Post \"http://" + host + "/mcp\": connection refused";
  EXPECT_EQ(result.error().Text(), "could not reach " + host + " to check the key: " + cause);
  // Asserted, because the next line dereferences the cause.
  ASSERT_NE(result.error().Cause(), nullptr);
  EXPECT_EQ(result.error().Cause()->Text(), cause);
}

TEST(VerifyKey, ACancelledContextIsTheCause) {
  auto h = Harness("", false);
  std::string host = "127.0.0.1:" + std::to_string(kelvra::testing::UnusedLoopbackPort());
  h.app->Endpoint = "http://" + host + "/mcp";
  Context ctx = Context::Background().WithCancel();
  // Cancelled before the call, so the unused port reports the cancellation instead of a refused
  // connection.
  ctx.Cancel();
  auto result = verifyKey(*h.app, ctx, std::string(build::kKeyPrefix) + "0123456789abcdef");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Text(), "could not reach " + host + " to check the key: Post \"http://" +
                                       host + "/mcp\": context canceled");
  ASSERT_NE(result.error().Cause(), nullptr);
  // The cause keeps its identity through the wrapping, so callers can recognise a cancellation
  // without comparing texts.
  EXPECT_TRUE(result.error().Cause()->Is(ErrCanceled())) << result.error().Cause()->Text();
}

}  // namespace
}  // namespace kelvra::onboard
