#include "base/json_writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kelvra {
namespace {

TEST(FormatJsonNumber, ShortestExactForms) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {7.0, "7"},
      {-0.0, "-0"},
      {0, "0"},
      {0.1, "0.1"},
      {12.9, "12.9"},
      {1.0 / 3, "0.3333333333333333"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-10, "-2.5e-10"},
      {123456789.125, "123456789.125"},
  };
  for (const auto& c : cases) {
    auto text = FormatJsonNumber(c.value);
    ASSERT_TRUE(text) << c.text;
    EXPECT_EQ(*text, c.text);
  }
}

TEST(FormatJsonNumber, RefusesNonFiniteValues) {
  EXPECT_EQ(FormatJsonNumber(std::nan("")).error().Text(), "json: unsupported value: NaN");
  EXPECT_EQ(FormatJsonNumber(-std::numeric_limits<double>::infinity()).error().Text(),
            "json: unsupported value: -Inf");
}

TEST(WriteJson, EscapesHtmlSeparatorsControlsAndBadBytes) {
  Json v = std::string(
      "<a href=\"x\">&</a> \xE2\x80\xA8\xE2\x80\xA9 \x01\x1f\t\n\r\b\f\\ \xff caf\xC3\xA9");
  auto text = WriteJson(v, JsonStyle::Compact);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e \u2028\u2029 \u0001\u001f\t\n\r\b\f\\ \ufffd café")");
}

TEST(WriteJson, SortsMembersAndIndentsByTwo) {
  Json v = ParseJson(R"({"z":1,"a":{"y":[1,2.50,{}],"b":[]},"m":null,"t":true,"f":12.0})").value();
  EXPECT_EQ(WriteJson(v, JsonStyle::Compact).value(),
            R"({"a":{"b":[],"y":[1,2.5,{}]},"f":12,"m":null,"t":true,"z":1})");
  EXPECT_EQ(WriteJson(v, JsonStyle::Indented).value(),
            "{\n"
            "  \"a\": {\n"
            "    \"b\": [],\n"
            "    \"y\": [\n"
            "      1,\n"
            "      2.5,\n"
            "      {}\n"
            "    ]\n"
            "  },\n"
            "  \"f\": 12,\n"
            "  \"m\": null,\n"
            "  \"t\": true,\n"
            "  \"z\": 1\n"
            "}");
}

TEST(WriteJson, KeepsLargeIntegersExact) {
  Json v = ParseJson("[9007199254740993,-9223372036854775808,18446744073709551615,1e400]")
               .value_or(Json());
  EXPECT_TRUE(v.is_null());  // 1e400 does not fit a double
  v = ParseJson("[9007199254740993,-9223372036854775808,18446744073709551615]").value();
  EXPECT_EQ(WriteJson(v, JsonStyle::Compact).value(),
            "[9007199254740993,-9223372036854775808,18446744073709551615]");
}

TEST(ParseJson, ReportsErrorsWithoutThrowing) {
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "\"\\u12\"", "nul"}) {
    auto parsed = ParseJson(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_TRUE(parsed.error().Text().starts_with("invalid JSON: ")) << parsed.error().Text();
  }
}

TEST(ParseJson, RefusesHostileNesting) {
  std::string deep(100000, '[');
  EXPECT_EQ(ParseJson(deep).error().Text(), "invalid JSON: exceeded max depth");
  std::string fine = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(ParseJson(fine));
  EXPECT_TRUE(ParseJson(R"(["[[[[", {"k": "{{{"}])"));
}

}  // namespace
}  // namespace kelvra
