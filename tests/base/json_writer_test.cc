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

TEST(ParseJson, RefusesNestingDeeperThan512Levels) {
  auto nested = [](size_t depth, const char* open, const char* close, const char* inside = "") {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += open;
    text += inside;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  const std::string tooDeep = "invalid JSON: nested deeper than 512 levels";
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {nested(512, "[", "]"), true},
      {nested(513, "[", "]"), false},
      {nested(511, "{\"k\":", "}", "[1]"), true},
      {"[" + nested(256, "{\"a\":[", "]}") + "]", false},  // mixed: 513 levels
      {std::string(150000, '['), false},                   // refused before parsing
      {nested(30000, "[", "]"), false},
      {R"(["[[[[", {"k": "{{{\"[["}])", true},  // brackets inside strings
  };
  for (const auto& c : cases) {
    auto parsed = ParseJson(c.text);
    EXPECT_EQ(bool(parsed), c.ok) << c.text.substr(0, 40);
    if (!c.ok) {
      EXPECT_EQ(parsed.error().Text(), tooDeep);
    }
  }
  // The deepest value allowed can be copied and written.
  Json deepest = ParseJson(nested(512, "[", "]")).value();
  Json copy = deepest;
  EXPECT_LT(WriteJson(copy, JsonStyle::Indented).value().size(), 1u << 20);
}

TEST(ParseJson, ReadsALoneSurrogateAsReplacementCharacter) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {R"("a\ud83d b")", "a\xEF\xBF\xBD b"},
      {R"("\udc00")", "\xEF\xBF\xBD"},
      {R"("x\ud83d")", "x\xEF\xBF\xBD"},
      {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // lone, then a pair
      {R"("\ud83d\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {R"("\\ud83d")", "\\ud83d"},  // an escaped backslash, not an escape
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseJson(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().Text();
    EXPECT_EQ(parsed->get<std::string>(), c.want) << c.text;
  }
  auto inObject = ParseJson(R"({"message":{"content":"a\ud83d b"}})");
  ASSERT_TRUE(inObject);
  EXPECT_EQ((*inObject)["message"]["content"], "a\xEF\xBF\xBD b");
}

TEST(ParseJson, QuotesOnlyAFewHundredBytesOfABadToken) {
  std::string huge = "\"" + std::string(8 << 20, 'x');  // a string that never ends
  auto parsed = ParseJson(huge);
  ASSERT_FALSE(parsed);
  EXPECT_TRUE(parsed.error().Text().starts_with("invalid JSON: ")) << parsed.error().Text();
  EXPECT_LE(parsed.error().Text().size(), 400u);
  std::string accents = "[\"";
  for (int i = 0; i < 400; ++i) accents += "\xC3\xA9";
  auto cut = ParseJson(accents);  // the cut falls inside a two-byte character
  ASSERT_FALSE(cut);
  std::string_view text = cut.error().Text();
  EXPECT_NE(text.back(), '\xC3') << text;
}

// A consumed text reads exactly as a borrowed one: long strings (taken out
// before the parse) with every kind of escape, as values, names and array
// items, and the same error texts, lines and columns included, for what is
// refused; only a quote of what was last read shows a long string taken out
// as its empty quotes.
TEST(ParseJsonConsuming, ReadsAndRefusesAsParseJson) {
  const std::string longText(70000, 'a');
  const std::string cases[] = {
      "\"" + longText + "\"",
      "{\"content\":\"" + longText +
          "\\n\\\"q\\\" \\\\ \\/ \\b\\f\\r\\t \\u00e9 \\ud83c\\udf44 é🍄\",\"n\":1}",
      "{\"" + longText + "\":[\"" + longText + "\",\"short\",\"" + longText + "x\"]}",
      "{\"a\":\"" + longText + "\",\"a\":\"later\"}",
      "[\"" + longText + "\\ud800\"]",
      "[\"" + longText + "\\u0000\"]",
      // Refused, with the same message.
      "{\"a\":\"" + longText + "\" x}",
      "{\"a\":\"" + longText + "\",\n\"b\":\"" + longText + "\" x}",
      "[\"" + longText + "\x01\"]",
      "[\"" + longText + "\xc3\x28\"]",
      "[\"" + longText + "\\x\"]",
      "[\"" + longText + "\\udc00\", 1 2]",
      "[\"" + longText + "\"",
      "[\"" + longText,
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(text.size() > 40 ? text.size() - 40 : 0));
    auto borrowed = ParseJson(std::string_view(text));
    auto consumed = ParseJsonConsuming(std::string(text));
    ASSERT_EQ(consumed.has_value(), borrowed.has_value());
    if (borrowed) {
      EXPECT_TRUE(*consumed == *borrowed);
    } else {
      auto upToQuote = [](const std::string& message) {
        return message.substr(0, message.find("last read: "));
      };
      EXPECT_EQ(upToQuote(consumed.error().Text()), upToQuote(borrowed.error().Text()));
    }
  }
}

}  // namespace
}  // namespace kelvra
