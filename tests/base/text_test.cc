#include <gtest/gtest.h>

#include "base/quote.h"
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
