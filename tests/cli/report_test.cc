
/*
 * Checks how service data and typed arguments become terminal text: numbers, tables, headings,
 * footers, JSON output and coordinates. The free functions are driven by lists of inputs with the
 * exact text or value expected, while the App's printing methods write into a ConsoleHarness whose
 * collected output is compared in full. Each harness serves one printing call, so its text is that
 * call's output alone. The same rules recur throughout: null shows as a dash, control characters
 * are spelled out, and JSON of an unexpected shape gives less output, not a failure.
 */
#include <gtest/gtest.h>

#include "base/terminal_safe.h"
#include "cli/app.h"
#include "cli/app_harness.h"
#include "cli/location.h"
#include "cli/report.h"

namespace kelvra::cli {
namespace {

const std::string kDash = "–";

// Colour is off unless asked for, so most tests can compare plain text without colour codes.
struct ConsoleHarness : testing::AppHarness {
  explicit ConsoleHarness(bool color = false) : AppHarness("", "", testing::ConsoleOutput(color)) {}
};

// A float with a whole value in the signed 64-bit range prints like an integer: 7.0 gives 7 and
// -0.0 gives 0. Other floats are rounded to one decimal and keep their sign, so -0.04 gives -0.0.
TEST(Num, FormatsEachKindOfValue) {
  // The smallest 64-bit integer prints exactly, but the largest is rounded up to 2^63 as a float
  // and so gains ".0", as does every larger value here. The smallest is written as a subtraction
  // because its digits alone do not fit a signed literal.
  struct Case {
    Json value;
    const char* want;
  } cases[] = {
      {nullptr, "–"},
      {3, "3"},
      {7.0, "7"},
      {-0.0, "0"},
      {-12, "-12"},
      {2.25, "2.2"},  // exact tie, to even
      {2.35, "2.4"},  // binary value above the tie
      {0.25, "0.2"},
      {0.35, "0.3"},  // binary value below the tie
      {0.06, "0.1"},
      {12.345, "12.3"},
      {-2.25, "-2.2"},
      {-0.04, "-0.0"},
      {9.2e18, "9200000000000000000"},
      {-9223372036854775807 - 1, "-9223372036854775808"},
      {9223372036854775807, "9223372036854775808.0"},  // read as a float: 2^63, beyond the range
      {1e20, "100000000000000000000.0"},
      {18446744073709551615u, "18446744073709551616.0"},
      {"rising", "rising"},
      {"", ""},
      {true, "true"},
      {false, "false"},
      {Json::array({1, "a"}), "[1,\"a\"]"},
      {Json{{"k", 1.5}}, "{\"k\":1.5}"},
      {"\x1b[31mred", "\\x1b[31mred"},
  };
  for (const auto& c : cases) EXPECT_EQ(num(c.value), c.want) << c.value.dump();
  // Ties kDash to the dash typed in the list above, since the textForm test compares against
  // kDash.
  EXPECT_EQ(num(nullptr), kDash);
}

// Ties go to the even digit, so 12.5 gives 12 and 13.5 gives 14. Unlike num, fixed keeps the sign
// of -0.0, and it writes large values out without an exponent.
TEST(Fixed, RoundsTheExactBinaryValue) {
  struct Case {
    double value;
    int decimals;
    const char* want;
  } cases[] = {
      {-33.87, 4, "-33.8700"}, {151.21, 4, "151.2100"},
      {87.3, 0, "87"},         {12.5, 0, "12"},
      {13.5, 0, "14"},         {0.25, 1, "0.2"},
      {-0.0, 4, "-0.0000"},    {1e21, 1, "1000000000000000000000.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.decimals), c.want) << c.value;
  // The largest double has 309 digits before the point; the point and one decimal make 311, so no
  // shorter buffer will do.
  EXPECT_EQ(fixed(1.7976931348623157e308, 1).size(), 311u);
}

// Unlike num, which rounds 0.25 to 0.2, textForm leaves a number's digits alone.
TEST(TextForm, KeepsNumbersExact) {
  EXPECT_EQ(textForm(nullptr), kDash);
  EXPECT_EQ(textForm(Json(20250301)), "20250301");
  EXPECT_EQ(textForm(Json(0.25)), "0.25");
  EXPECT_EQ(textForm(Json("2025-03-01")), "2025-03-01");
}

TEST(Member, FollowsObjectsOnly) {
  Json env = {{"data", {{"summary", {{"trend", "up"}}}, {"list", {1, 2}}}}};
  // An ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(member(env, {"data", "summary", "trend"}), nullptr);
  EXPECT_EQ(*member(env, {"data", "summary", "trend"}), "up");
  EXPECT_EQ(member(env, {"data", "missing", "trend"}), nullptr);
  // "list" holds an array, and "0" is looked up as a key, not as an index, so the walk ends with
  // null.
  EXPECT_EQ(member(env, {"data", "list", "0"}), nullptr);
  EXPECT_EQ(member(Json::array(), {"data"}), nullptr);
}

TEST(TerminalSafe, EscapesControlsOnly) {
  struct Case {
    // These are std::string because one input begins with a NUL byte, which would end a C string
    // at once.
    std::string in, want;
  } cases[] = {
      {"plain café °C m³/s", "plain café °C m³/s"},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"line\nnext\ttab", "line\nnext\ttab"},
      {"\a\x7f", "\\x07\\x7f"},
      {"Line one\r\nLine two", "Line one\nLine two"},  // CRLF and lone CR end lines
      {"a\rb\r\r\nc\n\r", "a\nb\n\nc\n\n"},
      {std::string("\0x", 2), "\\x00x"},
      {"\xC2\x85 \xC2\x9B", "\\u0085 \\u009b"},  // C1 controls
      {"\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9"},  // no-break space and © are printable
      {"\xff\x9b", "\\xff\\x9b"},                // not UTF-8
      {"back\\slash", "back\\slash"},
      // Bidi controls would reorder what the reader sees.
      {"price \u202e0001\u202c \u2066x\u2069 \u200f\u061c",
       "price \\u202e0001\\u202c \\u2066x\\u2069 \\u200f\\u061c"},
      // A joiner stays inside an emoji sequence (a skin tone and a variation
      // selector included), and is shown anywhere else.
      {"👩\u200d🔬 👋🏽\u200d👍 ❤\ufe0f\u200d🔥",
       "👩\u200d🔬 👋🏽\u200d👍 ❤\ufe0f\u200d🔥"},
      {"a\u200db 👩\u200d \u200d🔬 👩\u200d\u200d🔬", "a\\u200db 👩\\u200d \\u200d🔬 👩\\u200d\\u200d🔬"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalSafe(c.in), c.want) << c.in;
    // A backslash is left alone, so a second pass finds nothing to escape. If backslashes were
    // doubled, text passing through twice would change.
    EXPECT_EQ(TerminalSafe(TerminalSafe(c.in)), c.want) << "twice: " << c.in;
  }
}

// Commas and spaces both separate, and runs of them count once, so " ,-33.87,, 151.21 " still has
// two fields. A NUL byte ahead of an argument is ignored; here it always stands before a minus
// sign. The limits 90 and 180 are themselves allowed.
TEST(ParseLocation, AcceptsTheUsualForms) {
  const std::string nul(1, '\0');
  struct Case {
    std::vector<std::string> args;
    double lat, lon;
  } cases[] = {
      {{"-33.87,151.21"}, -33.87, 151.21},
      {{"-33.87, 151.21"}, -33.87, 151.21},
      {{"-33.87 151.21"}, -33.87, 151.21},
      {{"-33.87", "151.21"}, -33.87, 151.21},
      {{nul + "-33.87,151.21"}, -33.87, 151.21},
      {{nul + "-33.87", "151.21"}, -33.87, 151.21},
      {{nul + "-33.87", nul + "-151.21"}, -33.87, -151.21},
      {{" ,-33.87,, 151.21 "}, -33.87, 151.21},
      {{"90,-180"}, 90, -180},
      {{"-90", "180"}, -90, 180},
      {{nul + "-.5,10"}, -0.5, 10},
      {{"5.,+.25"}, 5, 0.25},
      {{"1E1,2e-1"}, 10, 0.2},
      {{"-0,+0.0"}, 0, 0},
      {{"0012.50,1e+2"}, 12.5, 100},
      {{"1e-400,0"}, 0, 0},  // underflows to zero
  };
  for (const auto& c : cases) {
    auto r = ParseLocation(c.args);
    ASSERT_TRUE(r) << c.args[0] << ": " << r.error().Text();
    // The comparison is exact, so parsing must reach the same double as the compiler does for the
    // literal. Zero equals negative zero, so the sign of "-0" is not checked.
    EXPECT_EQ(r->first, c.lat) << c.args[0];
    EXPECT_EQ(r->second, c.lon) << c.args[0];
  }
}

// The message tells which step failed. Anything but exactly two fields gives the first text; two
// fields with a bad or out-of-range number give the second. So "1\t2" is one field and fails the
// first step, while "1\t,2" splits in two and fails on the number "1\t".
TEST(ParseLocation, Errors) {
  const std::string nul(1, '\0');
  const std::string fields = "give a location as \"latitude,longitude\", for example -33.87,151.21";
  // Numbers that are malformed, infinite or NaN share this text. NaN needs care: it compares false
  // with both limits, so a test for "too small or too large" alone would let it through.
  const std::string range = "latitude must be -90..90 and longitude -180..180";
  struct Case {
    std::vector<std::string> args;
    const std::string& want;
  } cases[] = {
      {{"1,2,3"}, fields},
      {{"1"}, fields},
      {{"1;2"}, fields},
      {{nul + "-33.87;151.21"}, fields},
      {{"1\t2"}, fields},  // a tab is not a separator
      {{}, fields},
      {{"", ""}, fields},
      {{"91,0"}, range},
      {{"0,181"}, range},
      {{"-90.0000001,0"}, range},
      {{"abc,1"}, range},
      {{"1\t,2"}, range},
      {{"1e400,0"}, range},
      {{"nan,0"}, range},
      {{"0,NaN"}, range},
      {{"inf,0"}, range},
      {{"0,-Infinity"}, range},
      {{"+nan,0"}, range},
      // only plain decimal numbers: no hexadecimal floats, no digit separators
      {{"0x1p4,2"}, range},
      {{"0,0X1.8P1"}, range},
      {{"1_0,2"}, range},
      {{"1_0.5,0"}, range},
      {{"_1,0"}, range},
      {{"0x1,0"}, range},
      {{"0b1,0"}, range},
      {{"1e,0"}, range},
      {{"1e+,0"}, range},
      {{".,0"}, range},
      {{"+,0"}, range},
      {{".e1,0"}, range},
      {{"--1,0"}, range},
      {{"1.2.3,0"}, range},
      {{"12abc,0"}, range},
  };
  for (const auto& c : cases) {
    auto r = ParseLocation(c.args);
    // One case has no arguments at all, so args[0] must not be read unchecked.
    ASSERT_FALSE(r) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(r.error().Text(), c.want) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

TEST(PrintJSON, IndentsSortsAndEscapes) {
  ConsoleHarness h;
  ASSERT_TRUE(
      h.app->printJSON(Json{{"b", "<a&b>"}, {"a", {1, 2.5, Json::object()}}, {"c", "\u2028"}}));
  EXPECT_EQ(h.out->Text(),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    {}\n"
            "  ],\n"
            "  \"b\": \"\\u003ca\\u0026b\\u003e\",\n"
            "  \"c\": \"\\u2028\"\n"
            "}\n");
}

TEST(Heading, AccentOnlyWithColour) {
  ConsoleHarness plain;
  plain.app->heading("Forecast for 1.0000, 2.0000");
  EXPECT_EQ(plain.out->Text(), "Forecast for 1.0000, 2.0000\n");
  // The reset comes before the newline, so the colour cannot run into the next line.
  ConsoleHarness coloured(true);
  coloured.app->heading("Data freshness");
  EXPECT_EQ(coloured.out->Text(), "\x1b[1;38;2;143;203;91mData freshness\x1b[0m\n");
  // Sent raw, this sequence would change the terminal window's title.
  ConsoleHarness hostile;
  hostile.app->heading("Mould \x1b]0;title\x07");
  EXPECT_EQ(hostile.out->Text(), "Mould \\x1b]0;title\\x07\n");
}

// Rows come from the time array and columns from the key list. The rain array is one value short
// and the minimum is not an array, so those cells get a dash. After an indent of 2 the date is
// padded to 12 and each cell is right-aligned in 12, counted in characters, not bytes: ° and –
// take several bytes.
TEST(Table, RowsFollowTheTimeArray) {
  ConsoleHarness h;
  Json daily = {
      {"time", {"2025-03-01", "2025-03-02", "2025-03-03"}},
      {"precipitation_sum", {1.25, 0}},
      {"temperature_2m_min", "not an array"},
  };
  h.app->table(daily, {"temperature_2m_min", "precipitation_sum"}, {"Min °C", "Rain mm"});
  EXPECT_EQ(h.out->Text(),
            "  Date              Min °C     Rain mm\n"
            "  2025-03-01             –         1.2\n"
            "  2025-03-02             –           0\n"
            "  2025-03-03             –           –\n");
}

// Nothing is truncated: the 21-character date overruns its 12 and shifts the rest of its line. The
// escaped cell is exactly 12 characters and so touches the date; measured before escaping it would
// be 9 and get three spaces.
TEST(Table, WideCellsPushTheLineAndControlsAreEscaped) {
  ConsoleHarness h;
  Json daily = {{"time", {"a-very-long-date-text", 20250301}}, {"exceeds", {"\x1b[5mblink", true}}};
  h.app->table(daily, {"exceeds"}, {"Exceeds"});
  EXPECT_EQ(h.out->Text(),
            "  Date             Exceeds\n"
            "  a-very-long-date-text\\x1b[5mblink\n"
            "  20250301            true\n");
}

// The header does not depend on the data, so every shape without a usable time array, an empty one
// included, still prints it.
TEST(Table, HeaderAloneWithoutATimeArray) {
  const std::string header = "  Date                m³/s     Exceeds\n";
  for (const Json& daily : {Json(), Json::object(), Json::array({1}), Json{{"time", "2025-03-01"}},
                            Json{{"discharge", {1, 2}}}, Json{{"time", Json::array()}}}) {
    ConsoleHarness h;
    h.app->table(daily, {"discharge", "exceeds"}, {"m³/s", "Exceeds"});
    EXPECT_EQ(h.out->Text(), header) << daily.dump();
  }
}

// The blank first line is printed even when nothing follows. Attribution and notices count only as
// arrays and the caveat only as a string; other types are skipped. Items inside an array may be of
// any kind, so null becomes a dash and an object its JSON.
TEST(Footer, CreditsNoticesAndCaveat) {
  struct Case {
    Json envelope;
    const char* want;
  } cases[] = {
      {Json::object(), "\n"},
      {Json::array(), "\n"},
      {Json{{"attribution", {"Weather: Open-Meteo", "Rivers: GloFAS"}},
            {"notices", {"Allowance low"}},
            {"caveat", "Decision support only."}},
       "\n  Weather: Open-Meteo\n  Rivers: GloFAS\n  Allowance low\n  Decision support only.\n"},
      {Json{{"attribution", "one string"}, {"notices", 5}, {"caveat", 3}}, "\n"},
      {Json{{"notices", {1.5, nullptr, Json{{"x", 1}}}}}, "\n  1.5\n  –\n  {\"x\":1}\n"},
      {Json{{"caveat", "multi\x1b[2J"}}, "\n  multi\\x1b[2J\n"},
  };
  for (const auto& c : cases) {
    ConsoleHarness h;
    h.app->footer(c.envelope);
    EXPECT_EQ(h.out->Text(), c.want) << c.envelope.dump();
  }
}

// Each line opens and closes the colour itself, with the newline outside, and the leading blank
// line carries no codes.
TEST(Footer, DimWithColourIncludingTheIndent) {
  ConsoleHarness h(true);
  h.app->footer(Json{{"attribution", {"A"}}, {"caveat", "C"}});
  EXPECT_EQ(h.out->Text(),
            "\n\x1b[38;2;142;156;140m  A\x1b[0m\n\x1b[38;2;142;156;140m  C\x1b[0m\n");
}

}  // namespace
}  // namespace kelvra::cli
