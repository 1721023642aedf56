#include <gtest/gtest.h>

#include "base/quote.h"
#include "base/redact.h"
#include "base/strings.h"
#include "base/text_width.h"

namespace kelvra {
namespace {

TEST(TextWidth, CountsCodePointsForColumns) {
  EXPECT_EQ(RuneCount("–"), 1u);
  EXPECT_EQ(RuneCount("m³/s"), 4u);
  EXPECT_EQ(RuneCount("\xff\xfe"), 2u);  // invalid bytes count one each
  EXPECT_EQ(PadLeft("km²", 6), "   km²");
  EXPECT_EQ(PadRight("NO₂", 5), "NO₂  ");
  EXPECT_EQ(PadRight("longer than width", 4), "longer than width");
}

TEST(TextWidth, DisplayWidthKnowsWideAndZeroWidthCharacters) {
  EXPECT_EQ(DisplayWidth("abc"), 3u);
  EXPECT_EQ(DisplayWidth("日本"), 4u);
  EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1u);  // e + combining acute
  EXPECT_EQ(DisplayWidth("\x1b"), 0u);
}

TEST(Strings, TrimSpaceAndRemoveNul) {
  EXPECT_EQ(TrimSpace(" \t key\r\n"), "key");
  EXPECT_EQ(TrimSpace("\xC2\xA0key\xE2\x80\x83"), "key");  // no-break and em spaces
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(TrimSpace("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(RemoveNul(std::string("\0-33.8\0", 7)), "-33.8");
}

TEST(Strings, CutUtf8NeverEndsInsideACharacter) {
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  } cases[] = {
      {"short", 300, "short"},
      {"abcdef", 3, "abc"},
      {"ab\xC3\xA9", 3, "ab"},          // é cut after its first byte
      {"ab\xC3\xA9", 4, "ab\xC3\xA9"},  // fits exactly
      {"a\xE2\x82\xAC", 3, "a"},        // € needs three bytes
      {"a\xF0\x9F\x98\x80z", 4, "a"},   // a four-byte emoji
      {"a\xF0\x9F\x98\x80z", 5, "a\xF0\x9F\x98\x80"},
      {"\x80\x80\x80\x80\x80\x80", 5, "\x80\x80\x80\x80\x80"},  // not UTF-8: cut where asked
  };
  for (const auto& c : cases) EXPECT_EQ(CutUtf8(c.in, c.max), c.want) << c.in << " at " << c.max;
}

TEST(Redact, HidesAnyLongRunOfTheSecret) {
  const std::string key = "sk-ant-api03-Xy7Qw9Zr2Lm";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"bad key " + key + " here", "bad key [redacted] here"},
      {"ends Zr2Lm, starts sk-ant-", "ends Zr2Lm, starts sk-ant-"},           // 5 and 7 characters
      {"part: api03-Xy7Qw9", "part: [redacted]"},                             // 12 characters of it
      {"upper: SK-ANT-API03-XY7QW9ZR2LM!", "upper: [redacted]!"},             // any case
      {R"({"k":"sk-ant-api03\u002dXy7Qw9Zr2Lm"})", R"({"k":"[redacted]"})"},  // JSON escapes
      {R"({"k":"\u0073\u006b\u002d\u0061\u006e\u0074\u002d\u0061"})", R"({"k":"[redacted]"})"},
      {"twice " + key + key.substr(3), "twice [redacted]"},
      {"nothing secret", "nothing secret"},
      {"url ?key=sk%2Dant%2Dapi03%2DXy7Qw9&x=1", "url ?key=[redacted]&x=1"},  // percent-encoded
      {"all %73%6B%2D%61%6E%74%2D%61%70%69 of it", "all [redacted] of it"},
      {"broken %zz sk-ant %2", "broken %zz sk-ant %2"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactSecret(c.in, key), c.want) << c.in;
  EXPECT_EQ(RedactSecret("abc1234", "abc1234"), "abc1234");  // too short to be a key
  EXPECT_EQ(RedactSecret("a/b\\/c/d/e/f/g", "a/b/c/d/e/f/g"), "[redacted]");
}

TEST(Redact, HidesPasswordsInUrls) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"http://user:s3cret@host/mcp", "http://user:xxxxx@host/mcp"},
      {R"(Post "https://me:p@ss:w@example.com:8443/v1/chat": refused)",
       R"(Post "https://me:xxxxx@example.com:8443/v1/chat": refused)"},
      {"http://user@host/ and http://host:80/x", "http://user@host/ and http://host:80/x"},
      {"http://:tok@h http://a:b@h?q", "http://:xxxxx@h http://a:xxxxx@h?q"},
      {"no url: a:b@c", "no url: a:b@c"},
      {"http://u:@h/", "http://u:xxxxx@h/"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactURLPasswords(c.in), c.want) << c.in;
}

TEST(Strings, HasControlCharacter) {
  struct Case {
    const char* text;
    bool control;
  } cases[] = {
      {"kvr_live_abc", false},
      {"key with spaces", false},
      {"caf\xC3\xA9 \xC2\xA0\xC2\xA0", false},  // é and no-break spaces
      {"", false},
      {"a\r\nb", true},
      {"a\tb", true},
      {"\x1b[2J", true},
      {"a\x7f", true},
      {"a\xC2\x80", true},  // U+0080
      {"\xC2\x9B"
       "2J",
       true},            // U+009B, the 8-bit CSI
      {"a\xC2", false},  // a cut-off sequence is no control character
  };
  for (const auto& c : cases) EXPECT_EQ(HasControlCharacter(c.text), c.control) << c.text;
  EXPECT_TRUE(HasControlCharacter(std::string_view("a\0b", 3)));
}

TEST(Quote, EscapesLikeAQuotedLiteral) {
  EXPECT_EQ(Quote("rsk"), "\"rsk\"");
  EXPECT_EQ(Quote(std::string("\0-5", 3)), "\"\\x00-5\"");
  EXPECT_EQ(Quote("a\"b\\c\n\x7f"), "\"a\\\"b\\\\c\\n\\x7f\"");
  EXPECT_EQ(Quote("café ☕"), "\"café ☕\"");
  EXPECT_EQ(Quote("\xE2\x80\x8B\xff"), "\"\\u200b\\xff\"");
  EXPECT_EQ(QuoteChar('x'), "'x'");
  EXPECT_EQ(QuoteChar('\''), "'\\''");
}

TEST(Quote, ErrnoTextIsLowerCase) {
  EXPECT_EQ(ErrnoText(ENOENT), "no such file or directory");
  EXPECT_EQ(ErrnoText(EACCES), "permission denied");
}

}  // namespace
}  // namespace kelvra
