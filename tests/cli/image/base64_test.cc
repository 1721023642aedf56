/*
 * Checks Base64Encode against fixed pairs, then against a small decoder written here, so that long
 * inputs need no stored answers.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/image/shrink.h"

namespace kelvra::image {
namespace {

// Straightforward decoder, to check round trips of arbitrary bytes.
std::string Decode(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    // Older bits simply shift off the top; `count` says how many low bits are still unread.
    bits = bits << 6 | static_cast<unsigned>(kAlphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

TEST(Base64Encode, MatchesTable) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      // RFC 4648, section 10.
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The two symbols beyond letters and digits, and zero and high bytes.
      {"\xFB\xFF", "+/8="},
      {"\xFF\xFF\xFF", "////"},
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
      {"\xFF\xD8\xFF\xE0", "/9j/4A=="},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Base64Encode(c.in), c.out) << "input of " << c.in.size() << " bytes";
}

TEST(Base64Encode, LongInputIsOneLineAndRoundTrips) {
  // 999, 1000 and 1001 leave remainders 0, 1 and 2 when divided by 3, so each padding length is
  // met.
  for (std::size_t n : {999u, 1000u, 1001u, 100000u}) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 131 + i / 7);
    const std::string text = Base64Encode(bytes);
    // Each started group of 3 bytes gives 4 characters: 1000 bytes make 334 groups, so 1336
    // characters.
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Decode(text), bytes) << n;
  }
}

}  // namespace
}  // namespace kelvra::image
