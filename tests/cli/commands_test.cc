/*
 * Drives the command-line app from argument lists to its output without reaching a service. The
 * first tests run whole command lines through a harness whose hook stands in for tool calls, then
 * check the tool name, the argument object, the returned error and the printed text. The report
 * tests skip the command line and hand fixed JSON envelopes straight to the print functions, so
 * layout, rounding and missing members are checked on their own. The last tests cover the client
 * setup lines, which need no tool call, and the default date range, which is called directly.
 * Tests build a new harness for each run or report, so recorded calls and output don't carry over.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "cli/app.h"
#include "cli/app_harness.h"
#include "cli/commands/commands.h"
#include "support/process.h"

namespace kelvra::cli {
namespace {

using namespace std::chrono;

// An App on in-memory streams whose tool calls are recorded and answered with
// `answer` (or `failure`), on a fixed day.
struct Harness : testing::AppHarness {
  // Tool name and arguments in call order. A call is added before the failure check, so a call
  // that is answered with an error is still counted.
  std::vector<std::pair<std::string, Json>> calls;
  // Starts as an empty object, which is enough for tests that look only at what was sent, because
  // the reports accept an envelope with nothing in it.
  Json answer = Json::object();
  // While this holds a text, the hook returns it as the error and ignores `answer`. It is read at
  // call time, so it must be set before Run.
  std::optional<std::string> failure;

  // Colour is off by default, so most expected texts hold no escape sequences.
  explicit Harness(bool color = false) : AppHarness("", "", testing::ConsoleOutput(color)) {
    // Date defaults count back from this day. With no dates given, history asks for 2025-01-30 to
    // 2025-03-01, which is 30 days.
    app->today = [] { return sys_days(2025y / March / 1); };
    // The hook captures `this`, so a harness must stay where it was built: the hook of a copied or
    // moved one would still write to the first object's `calls`.
    app->callHook = [this](const Context&, const std::string& tool,
                           const Json& args) -> Result<Json> {
      calls.emplace_back(tool, args);
      if (failure) return Fail(*failure);
      return answer;
    };
  }

  // Builds a new command tree for each run, so flag values can't leak from one to the next. The
  // guard goes over the arguments first: a location such as -33.87,151.21 starts with a dash and
  // would otherwise be read as a flag.
  Result<void> Run(const std::vector<std::string>& args) {
    auto root = app->Root(build::kVersion);
    return root->Execute(Context::Background(), GuardNegativeNumbers(args));
  }
};

// --- The argument objects the commands send ---

TEST(Commands, SendTheirToolArguments) {
  // The pairs of cases show what is optional. An empty --material is left out of the object, a
  // location may be one argument or two, and status ignores extra words. With both history dates
  // given, they are sent as typed, even "soon" and "later"; with only --to 2024-02-10, the start
  // is 30 days earlier, 2024-01-11.
  struct Case {
    std::vector<std::string> args;
    const char* tool;
    Json sent;
  } cases[] = {
      {{"risk", "-33.87,151.21"},
       "get_mould_risk_index",
       {{"latitude", -33.87}, {"longitude", 151.21}}},
      {{"risk", "1", "2", "--material", "resistant"},
       "get_mould_risk_index",
       {{"latitude", 1.0}, {"longitude", 2.0}, {"material_class", "resistant"}}},
      {{"risk", "1,2", "--material", ""},
       "get_mould_risk_index",
       {{"latitude", 1.0}, {"longitude", 2.0}}},
      {{"weather", "1,2"},
       "get_weather_forecast",
       {{"latitude", 1.0}, {"longitude", 2.0}, {"forecast_days", 7}}},
      {{"weather", "1,2", "--days", "12"},
       "get_weather_forecast",
       {{"latitude", 1.0}, {"longitude", 2.0}, {"forecast_days", 12}}},
      {{"history", "1,2"},
       "get_weather_history",
       {{"latitude", 1.0},
        {"longitude", 2.0},
        {"start_date", "2025-01-30"},
        {"end_date", "2025-03-01"}}},
      {{"history", "1,2", "--to", "2024-02-10"},
       "get_weather_history",
       {{"latitude", 1.0},
        {"longitude", 2.0},
        {"start_date", "2024-01-11"},
        {"end_date", "2024-02-10"}}},
      {{"history", "1,2", "--from", "2024-12-25"},
       "get_weather_history",
       {{"latitude", 1.0},
        {"longitude", 2.0},
        {"start_date", "2024-12-25"},
        {"end_date", "2025-03-01"}}},
      {{"history", "1,2", "--from", "soon", "--to", "later"},
       "get_weather_history",
       {{"latitude", 1.0}, {"longitude", 2.0}, {"start_date", "soon"}, {"end_date", "later"}}},
      {{"flood", "-33.6", "150.7"},
       "get_flood_risk",
       {{"latitude", -33.6}, {"longitude", 150.7}, {"days", 7}}},
      {{"flood", "1,2", "--days", "30"},
       "get_flood_risk",
       {{"latitude", 1.0}, {"longitude", 2.0}, {"days", 30}}},
      {{"air", "-.5,10"},
       "get_air_quality",
       {{"latitude", -0.5}, {"longitude", 10.0}, {"days", 1}}},
      {{"status"}, "data_platform_status", Json::object()},
      {{"status", "extra", "words"}, "data_platform_status", Json::object()},
      {{"scan", "https://example.com/wall.jpg"},
       "analyze_mould_image",
       {{"image_url", "https://example.com/wall.jpg"}}},
  };
  for (const auto& c : cases) {
    Harness h;
    auto r = h.Run(c.args);
    // The text after << is evaluated only when the assertion fails, so r.error() is not read on a
    // successful result.
    ASSERT_TRUE(r) << c.args[0] << ": " << r.error().Text();
    ASSERT_EQ(h.calls.size(), 1u) << c.args[0];
    EXPECT_EQ(h.calls[0].first, c.tool);
    EXPECT_EQ(h.calls[0].second, c.sent) << h.calls[0].second.dump();
    // Json equality compares numbers by value, so 7 and 7.0 pass the check above. The type is
    // checked separately to make sure that day counts go out as integers.
    for (const char* intMember : {"forecast_days", "days"}) {
      if (c.sent.contains(intMember)) {
        EXPECT_TRUE(h.calls[0].second[intMember].is_number_integer());
      }
    }
  }
}

// Pins the order of the location checks. The number of comma-separated parts comes first, so "1",
// "1,2,3" and "1;2" get the format message. A part that is not a number, as in "abc,1", gets the
// range message. The --days -3 case shows the guard's marker, a zero byte before the dash, which
// stays in the value and appears in the parse error as \x00.
TEST(Commands, BadInputSendsNothing) {
  const std::string fields = "give a location as \"latitude,longitude\", for example -33.87,151.21";
  const std::string range = "latitude must be -90..90 and longitude -180..180";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"risk", "91,0"}, range},
      {{"weather", "1"}, fields},
      {{"history", "abc,1"}, range},
      {{"history", "abc,1", "--to", "bad"}, range},  // the location is checked first
      {{"history", "1,2", "--to", "2024-02-30"},
       "--to must be a date written as YYYY-MM-DD when --from is not given"},
      {{"flood", "1,2,3"}, fields},
      {{"air", "1;2"}, fields},
      {{"risk"}, "accepts between 1 and 2 arg(s), received 0"},
      {{"risk", "1", "2", "3"}, "accepts between 1 and 2 arg(s), received 3"},
      {{"air", "1", "2", "3"}, "accepts between 1 and 2 arg(s), received 3"},
      {{"scan"}, "accepts 1 arg(s), received 0"},
      {{"mcp"}, "accepts 1 arg(s), received 0"},
      {{"ask"}, "requires at least 1 arg(s), only received 0"},
      {{"weather", "1,2", "--days", "-3"},
       "invalid argument \"\\x00-3\" for \"--days\" flag: strconv.ParseInt: parsing \"\\x00-3\": "
       "invalid syntax"},
  };
  for (const auto& c : cases) {
    Harness h;
    auto r = h.Run(c.args);
    ASSERT_FALSE(r) << c.args[0];
    EXPECT_EQ(r.error().Text(), c.error);
    EXPECT_TRUE(h.calls.empty()) << c.args[0];
    // The error is only returned by Execute. Nothing of it, nor any partial report, may reach
    // standard output.
    EXPECT_EQ(h.out->Text(), "");
  }
}

TEST(Commands, CallErrorsComeBackUnchanged) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"risk", "1,2"}, {"status"}, {"scan", "https://x.example/a.jpg"}}) {
    Harness h;
    // Set before Run because the hook reads it when the command makes its call. The same text must
    // come back with no prefix from the command.
    h.failure = "not signed in: run `kelvra login`";
    auto r = h.Run(args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "not signed in: run `kelvra login`");
    EXPECT_EQ(h.out->Text(), "");
  }
}

TEST(Commands, JsonPrintsTheWholeEnvelopeOnly) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--json", "risk", "1,2"},
                                               {"weather", "1,2", "--json"},
                                               {"status", "--json"},
                                               {"air", "1,2", "--json"},
                                               {"scan", "https://x.example/a.jpg", "--json"}}) {
    Harness h;
    h.answer = {{"data", {{"label", "has_mould"}}}, {"caveat", "x & y"}};
    ASSERT_TRUE(h.Run(args));
    EXPECT_EQ(
        h.out->Text(),
        "{\n  \"caveat\": \"x \\u0026 y\",\n  \"data\": {\n    \"label\": \"has_mould\"\n  }\n}\n");
  }
}

TEST(Commands, RiskHelp) {
  Harness h;
  ASSERT_TRUE(h.Run({"risk", "--help"}));
  // Compares only the start of the help text, so whatever follows the --material line can change
  // without breaking this test. The column widths before it are fixed.
  EXPECT_TRUE(
      h.out->Text().starts_with("Mould Growth Index for a location\n\n"
                                "Usage:\n"
                                "  kelvra risk LAT,LON [flags]\n\n"
                                "Examples:\n"
                                "  kelvra risk -33.87,151.21\n"
                                "  kelvra risk -33.87,151.21 --material very_sensitive\n\n"
                                "Flags:\n"
                                "  -h, --help              help for risk\n"
                                "      --material string   very_sensitive, sensitive (default), "
                                "medium_resistant, resistant\n"))
      << h.out->Text();
}

// --- Scan's photo files ---

class ScanFiles : public ::testing::Test {
 protected:
  // Opens in binary mode so the bytes land unchanged. The stream is a temporary that is closed at
  // the end of its statement, so the file is complete before the path is returned.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Belongs to the fixture object, which the test framework builds anew for each test.
  kelvra::testing::TempDir dir_;
};

// Three bytes make exactly four base64 characters, so "abc" becomes YWJj with no padding. The
// content is not a real image, which shows that a small file is sent without being decoded first.
TEST_F(ScanFiles, SmallPhotoGoesAsItsBytesInBase64) {
  Harness h;
  ASSERT_TRUE(h.Run({"scan", Write("wall.jpg", "abc")}));
  ASSERT_EQ(h.calls.size(), 1u);
  // The extra parentheses are needed because the preprocessor would split the macro's arguments at
  // the comma inside the braces.
  EXPECT_EQ(h.calls[0].second, (Json{{"image_base64", "YWJj"}}));
}

// A photo file is read only up to a cap, whatever it turns out to be: a
// device or a huge file is refused without filling memory.
TEST_F(ScanFiles, ReadErrorsAndTheSizeLimit) {
  const std::string tooLarge = "photo is larger than 4 MiB even after shrinking; try a JPEG";
  // The empty file has to exist before resize_file can stretch it to 200,000,000 bytes.
  const std::string huge = Write("huge.jpg", "");
  std::filesystem::resize_file(huge, 200'000'000);  // sparse: costs no disk
  // A missing path fails on open, while a directory opens and then fails on read, hence the two
  // prefixes. Plain http and upper-case HTTPS addresses are treated as file names. The limit of 4
  // MiB is 4,194,304 bytes, so 5,000,000 is over it. /dev/zero never ends, so an uncapped read
  // would never return.
  struct Case {
    std::string arg, error;
  } cases[] = {
      {dir_.path() + "/missing.jpg",
       "open " + dir_.path() + "/missing.jpg: no such file or directory"},
      {dir_.path(), "read " + dir_.path() + ": is a directory"},
      {"http://example.com/a.jpg", "open http://example.com/a.jpg: no such file or directory"},
      {"HTTPS://example.com/a.jpg", "open HTTPS://example.com/a.jpg: no such file or directory"},
      // a name that looks like a negative number loses the guard's marker
      {"-1.jpg", "open -1.jpg: no such file or directory"},
      {Write("big.heic", std::string(5'000'000, 'x')), tooLarge},
      {"/dev/zero", tooLarge},
      {huge, tooLarge},
  };
  for (const auto& c : cases) {
    Harness h;
    auto r = h.Run({"scan", c.arg});
    ASSERT_FALSE(r) << c.arg;
    EXPECT_EQ(r.error().Text(), c.error);
    // The file is read before any call is made, so a photo that can't be read or is too large
    // costs no tool call.
    EXPECT_TRUE(h.calls.empty());
  }
}

// --- Reports rendered from fixed envelopes ---

const Json kScale = Json::array({{{"label", "no growth"}},
                                 {{"label", "small amounts"}},
                                 {{"label", "moderate"}},
                                 {{"label", "visible"}},
                                 {{"label", "plentiful"}},
                                 {{"label", "heavy"}}});

// The three members that make up a report's footer, with one line each. kFooterText below is their
// printed form, including the blank line that parts them from the report, so the two must be
// changed together.
const Json kFooter = {{"attribution", {"Weather: Open-Meteo"}},
                      {"notices", {"2 units left"}},
                      {"caveat", "Decision support only."}};
const std::string kFooterText =
    "\n  Weather: Open-Meteo\n  2 units left\n  Decision support only.\n";

// Works on a copy of the shared footer, so one test's data never shows up in another's envelope.
Json WithFooter(Json data) {
  Json envelope = kFooter;
  envelope["data"] = std::move(data);
  return envelope;
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so can't be used in a
// function that returns a string.
std::string RenderRisk(const Json& envelope, bool color = false) {
  Harness h(color);
  EXPECT_TRUE(printRisk(*h.app, -33.87, 151.21, envelope));
  return h.out->Text();
}

// The label is the scale entry at the whole part of the index: 2.7 takes entry 2, "moderate", and
// 3 takes entry 3, "visible". Whole numbers print without decimals. The peak 3.25 lies exactly
// halfway in binary and prints as 3.2, because ties go to the even digit.
TEST(RiskReport, FullResult) {
  Json data = {{"material_class", "sensitive"},
               {"summary",
                {{"index_today", 2.7},
                 {"index_day7", 3},
                 {"trend", "rising"},
                 {"peak_index_30d", 3.25},
                 {"days_to_visible", 12}}},
               {"scale", kScale},
               {"history_available", true}};
  EXPECT_EQ(RenderRisk(WithFooter(data)),
            "Mould risk at -33.8700, 151.2100 · sensitive surfaces\n"
            "  Index today         2.7 (moderate)\n"
            "  Index in 7 days     3 (visible)\n"
            "  Trend               rising\n"
            "  Peak, last 30 days  3.2\n"
            "  Visible growth      12 days\n" +
                kFooterText);
}

// Absent members and members of the wrong type must give the same text, down to an envelope that
// is an array. The report keeps its lines and shows a dash instead of failing. Without a footer it
// still ends in one blank line.
TEST(RiskReport, MissingAndMistypedMembers) {
  const std::string empty =
      "Mould risk at -33.8700, 151.2100 · – surfaces\n"
      "  Index today         –\n"
      "  Index in 7 days     –\n"
      "  Trend               –\n"
      "  Peak, last 30 days  –\n"
      "  Visible growth      not expected within the forecast\n"
      "  Forecast only: weather history covers Australia.\n"
      "\n";
  for (const Json& envelope :
       {Json::object(), Json{{"data", "oops"}}, Json{{"data", {{"summary", 5}}}}, Json::array()}) {
    EXPECT_EQ(RenderRisk(envelope), empty) << envelope.dump();
  }
}

// The label is chosen before rounding: 5.99 prints as 6.0 but takes entry 5, "heavy". Valid
// entries are 0 to 5 here, so 6 and -1 print bare. A scale element that is no object gives no
// label, while an object without a label gives a dash. Only the boolean true for history_available
// removes the forecast-only line; the string "true" does not.
TEST(RiskReport, LinesThatDependOnValues) {
  struct Case {
    Json data;
    std::string want;  // the lines after the heading, before the footer
  } cases[] = {
      // index 6 is past a six-element scale; -1 is before it; a string is no index
      {{{"summary", {{"index_today", 6}, {"index_day7", -1}, {"days_to_visible", nullptr}}},
        {"scale", kScale},
        {"history_available", "true"}},
       "  Index today         6\n"
       "  Index in 7 days     -1\n"
       "  Trend               –\n"
       "  Peak, last 30 days  –\n"
       "  Visible growth      not expected within the forecast\n"
       "  Forecast only: weather history covers Australia.\n"},
      {{{"summary", {{"index_today", "2"}, {"index_day7", 5.99}, {"days_to_visible", 0}}},
        {"scale", kScale},
        {"history_available", true}},
       "  Index today         2\n"
       "  Index in 7 days     6.0 (heavy)\n"
       "  Trend               –\n"
       "  Peak, last 30 days  –\n"
       "  Visible growth      0 days\n"},
      // elements that are not objects, or have no label
      {{{"summary", {{"index_today", 0}, {"index_day7", 1.5}, {"days_to_visible", 1}}},
        {"scale", {"no growth", {{"name", "x"}}}},
        {"history_available", false}},
       "  Index today         0\n"
       "  Index in 7 days     1.5 (–)\n"
       "  Trend               –\n"
       "  Peak, last 30 days  –\n"
       "  Visible growth      1 days\n"
       "  Forecast only: weather history covers Australia.\n"},
      {{{"summary", {{"index_today", -0.5}}}, {"scale", "not a list"}, {"history_available", true}},
       "  Index today         -0.5\n"
       "  Index in 7 days     –\n"
       "  Trend               –\n"
       "  Peak, last 30 days  –\n"
       "  Visible growth      not expected within the forecast\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RenderRisk(Json{{"data", c.data}}),
              "Mould risk at -33.8700, 151.2100 · – surfaces\n" + c.want + "\n")
        << c.data.dump();
  }
}

// With colour on, the only raw escape bytes in the output are the report's own. The one in the
// material name is written out as the four characters \x1b. Each colour is reset before the
// newline, so it does not run on into the next line.
TEST(RiskReport, ColourAndHostileText) {
  Json data = {{"material_class", "x\x1b[2J"}, {"history_available", false}};
  EXPECT_EQ(RenderRisk(Json{{"data", data}}, true),
            "\x1b[1;38;2;143;203;91mMould risk at -33.8700, 151.2100 · x\\x1b[2J surfaces\x1b[0m\n"
            "  Index today         –\n"
            "  Index in 7 days     –\n"
            "  Trend               –\n"
            "  Peak, last 30 days  –\n"
            "  Visible growth      not expected within the forecast\n"
            "\x1b[38;2;217;181;78m  Forecast only: weather history covers Australia.\x1b[0m\n"
            "\n");
}

// Names and titles come from the service: control characters are shown, not
// obeyed, and names are padded to 24 characters (code points), never cut.
TEST(ToolsReport, HostileAndWideText) {
  Json tools = Json::parse(R"([
      {"name":"get_\u001b[2Jrisk","title":"Risk\u0007 \u001b]0;pwned\u0007index"},
      {"name":"天気予報","title":"Wetter für Köln"},
      {"name":"a_name_longer_than_twenty_four","title":7},
      {"title":"no name"},
      "not an object"])");
  Harness h;
  ASSERT_TRUE(printTools(*h.app, tools));
  EXPECT_EQ(h.out->Text(),
            "  get_\\x1b[2Jrisk           Risk\\x07 \\x1b]0;pwned\\x07index\n"
            "  天気予報                      Wetter für Köln\n"
            "  a_name_longer_than_twenty_four  \n"
            "                            no name\n"
            "                            \n");
  // Padding goes inside the colour codes, so the escape bytes don't count towards the 24
  // characters and the titles stay aligned.
  Harness coloured(true);
  ASSERT_TRUE(printTools(*coloured.app, Json::parse(R"([{"name":"t","title":"T"}])")));
  EXPECT_EQ(coloured.out->Text(), "  \x1b[1;38;2;143;203;91mt                       \x1b[0m  T\n");
}

// Rows follow the "time" list and the other lists are matched by position. Rain has one value for
// two days, so the second row gets a dash. Fractions are rounded to one decimal, 24.96 to 25.0,
// while a whole 17 stays 17.
TEST(WeatherReport, TableAndFooter) {
  Json daily = {{"time", {"2025-03-01", "2025-03-02"}},
                {"temperature_2m_min", {18.4, 17}},
                {"temperature_2m_max", {26.05, 24.96}},
                {"relative_humidity_2m_mean", {71, 88.5}},
                {"precipitation_sum", {0}}};
  Harness h;
  ASSERT_TRUE(printWeather(*h.app, -33.87, 151.21, WithFooter({{"daily", daily}})));
  EXPECT_EQ(h.out->Text(),
            "Forecast for -33.8700, 151.2100\n"
            "  Date              Min °C      Max °C  Humidity %     Rain mm\n"
            "  2025-03-01          18.4        26.1          71           0\n"
            "  2025-03-02            17        25.0        88.5           –\n" +
                kFooterText);
  // A "daily" that is not an object gives the column heads and no rows. Coordinates print with
  // four decimals even when they are whole numbers.
  Harness missing;
  ASSERT_TRUE(printWeather(*missing.app, 1, 2, Json{{"data", {{"daily", "none"}}}}));
  EXPECT_EQ(missing.out->Text(),
            "Forecast for 1.0000, 2.0000\n"
            "  Date              Min °C      Max °C  Humidity %     Rain mm\n"
            "\n");
}

// Same table rules as the forecast, with other columns. The mean 21.35 prints as 21.4 because its
// nearest binary value lies just above the half.
TEST(HistoryReport, TableAndFooter) {
  Json daily = {{"time", {"2025-01-30"}},
                {"temperature_2m_mean", {21.35}},
                {"relative_humidity_2m_mean", {80}},
                {"relative_humidity_hours_above_80", {14}},
                {"precipitation_sum", {3.2}}};
  Harness h;
  ASSERT_TRUE(printHistory(*h.app, -33.87, 151.21, WithFooter({{"daily", daily}})));
  EXPECT_EQ(h.out->Text(),
            "Weather history for -33.8700, 151.2100\n"
            "  Date             Mean °C  Humidity %    Hrs >80%     Rain mm\n"
            "  2025-01-30          21.4          80          14         3.2\n" +
                kFooterText);
  Harness missing;
  ASSERT_TRUE(printHistory(*missing.app, 1, 2, Json::object()));
  EXPECT_EQ(missing.out->Text(),
            "Weather history for 1.0000, 2.0000\n"
            "  Date             Mean °C  Humidity %    Hrs >80%     Rain mm\n"
            "\n");
}

// The return period prints as "none" when null, and otherwise as it came, whether the number 20 or
// the text "5-year". A boolean in the table prints as a word, and the shorter "exceeds" list
// leaves a dash on the second day. A "snapped" that is not an object gives dashes for both
// distance and catchment.
TEST(FloodReport, Layouts) {
  struct Case {
    Json envelope;
    std::string want;
  } cases[] = {
      {WithFooter({{"snapped", {{"distance_km", 1.24}, {"upstream_area_km2", 11900}}},
                   {"max_return_period_exceeded", 20},
                   {"daily",
                    {{"time", {"2025-03-01", "2025-03-02"}},
                     {"discharge", {512.5, 498}},
                     {"exceeds", {true}}}}}),
       "River flood forecast near -33.8700, 151.2100\n"
       "  Nearest river cell 1.2 km away, catchment 11900 km²\n"
       "  Highest return period exceeded: 20\n"
       "\n"
       "  Date                m³/s     Exceeds\n"
       "  2025-03-01         512.5        true\n"
       "  2025-03-02           498           –\n" +
           kFooterText},
      {Json{{"data", {{"max_return_period_exceeded", nullptr}}}},
       "River flood forecast near -33.8700, 151.2100\n"
       "  Nearest river cell – km away, catchment – km²\n"
       "  Highest return period exceeded: none\n"
       "\n"
       "  Date                m³/s     Exceeds\n"
       "\n"},
      {Json{{"data", {{"snapped", "far"}, {"max_return_period_exceeded", "5-year"}}}},
       "River flood forecast near -33.8700, 151.2100\n"
       "  Nearest river cell – km away, catchment – km²\n"
       "  Highest return period exceeded: 5-year\n"
       "\n"
       "  Date                m³/s     Exceeds\n"
       "\n"},
  };
  for (const auto& c : cases) {
    Harness h;
    ASSERT_TRUE(printFlood(*h.app, -33.87, 151.21, c.envelope));
    EXPECT_EQ(h.out->Text(), c.want);
  }
}

// The rows come in the report's fixed order, not in the order of the object's members. A missing
// value or a null band is shown as a dash and the row stays.
TEST(AirReport, PollutantsInTheirOwnOrder) {
  Json now = {
      {"hcho", {{"value", 3.2}, {"band", "good"}}},    {"co", {{"value", 250}, {"band", "good"}}},
      {"so2", {{"value", 1.05}, {"band", "good"}}},    {"no2", {{"value", 18}, {"band", "fair"}}},
      {"o3", {{"value", 61.25}, {"band", "fair"}}},    {"pm10", {{"band", "good"}}},
      {"pm2_5", {{"value", 12.34}, {"band", nullptr}}}};
  Harness h;
  ASSERT_TRUE(printAir(*h.app, -33.87, 151.21, WithFooter({{"now", now}})));
  EXPECT_EQ(h.out->Text(),
            "Air quality now at -33.8700, 151.2100\n"
            "  PM2.5              12.3 µg/m³  –\n"
            "  PM10                  – µg/m³  good\n"
            "  Ozone              61.2 µg/m³  fair\n"
            "  NO₂                  18 µg/m³  fair\n"
            "  SO₂                 1.1 µg/m³  good\n"
            "  CO                  250 µg/m³  good\n"
            "  Formaldehyde        3.2 µg/m³  good\n" +
                kFooterText);
  // Pollutants that are absent, or whose entry is not an object like the 7 here, get no row at
  // all.
  Harness two;
  Json some = {{"o3", {{"value", 40}, {"band", "good"}}},
               {"pm2_5", {{"value", 5}, {"band", "good"}}},
               {"no2", 7}};
  ASSERT_TRUE(printAir(*two.app, 1, 2, Json{{"data", {{"now", some}}}}));
  EXPECT_EQ(two.out->Text(),
            "Air quality now at 1.0000, 2.0000\n"
            "  PM2.5                 5 µg/m³  good\n"
            "  Ozone                40 µg/m³  good\n"
            "\n");
  // When "now" is a list instead of an object, only the heading and the closing blank line remain.
  Harness none;
  ASSERT_TRUE(printAir(*none.app, 1, 2, Json{{"data", {{"now", {1, 2}}}}}));
  EXPECT_EQ(none.out->Text(), "Air quality now at 1.0000, 2.0000\n\n");
}

// The envelope carries a footer on purpose, to show that this report leaves it out along with the
// closing blank line. A run given as a number prints its digits like a text would.
TEST(StatusReport, ThreeLinesAndNoFooter) {
  Harness h;
  ASSERT_TRUE(printStatus(*h.app, WithFooter({{"latest_run", "2025-03-01T00:00Z"},
                                              {"history_latest_complete_date", "2025-02-27"},
                                              {"air_latest_run", 20250301}})));
  EXPECT_EQ(h.out->Text(),
            "Data freshness\n"
            "  Forecast run          2025-03-01T00:00Z\n"
            "  History complete to   2025-02-27\n"
            "  Air-quality run       20250301\n");
  Harness empty;
  ASSERT_TRUE(printStatus(*empty.app, Json::object()));
  EXPECT_EQ(empty.out->Text(),
            "Data freshness\n"
            "  Forecast run          –\n"
            "  History complete to   –\n"
            "  Air-quality run       –\n");
}

// Three labels have their own heading and the match is exact, so "Has_Mould" prints as it came.
// Other labels are shown with control characters escaped, and a missing one as a dash. The
// probability line appears only for a number, so the string "0.5" drops it. Percentages are
// rounded to whole numbers, with 12.5 going to the even 12.
TEST(ScanReport, HeadingsAndProbability) {
  struct Case {
    Json data;
    std::string want;  // without the footer
  } cases[] = {
      {{{"label", "has_mould"}, {"mould_probability", 0.873}},
       "Mould likely visible\n  Mould probability 87%\n"},
      {{{"label", "no_mould"}, {"mould_probability", 0.125}},
       "No visible mould detected\n  Mould probability 12%\n"},
      {{{"label", "uncertain"}, {"mould_probability", 1}},
       "Uncertain: take a closer photo or ask a professional\n  Mould probability 100%\n"},
      {{{"label", "damp patch"}, {"mould_probability", "0.5"}}, "damp patch\n"},
      {{{"label", "Has_Mould"}}, "Has_Mould\n"},
      {{{"mould_probability", 0.004}}, "–\n  Mould probability 0%\n"},
      {{{"label", "\x1b[31mred"}}, "\\x1b[31mred\n"},
  };
  for (const auto& c : cases) {
    Harness h;
    ASSERT_TRUE(printScan(*h.app, WithFooter(c.data)));
    EXPECT_EQ(h.out->Text(), c.want + kFooterText) << c.data.dump();
  }
}

// --- mcp ---

// Every client's setup, and the refusals: no key store is consulted and no
// tool is called.
TEST(Mcp, SetupLines) {
  const std::string endpoint = "http://127.0.0.1:8787/mcp?a=1&b=2";
  // Shared by cursor, windsurf and claude-desktop, which must print identical text. It names the
  // KELVRA_KEY variable and never holds a key.
  const std::string json =
      "{\n"
      "  \"mcpServers\": {\n"
      "    \"vandrel\": {\n"
      "      \"headers\": {\n"
      "        \"Authorization\": \"Bearer ${KELVRA_KEY}\"\n"
      "      },\n"
      "      \"url\": \"http://127.0.0.1:8787/mcp?a=1\\u0026b=2\"\n"
      "    }\n"
      "  }\n"
      "}\n";
  // One of `out` and `error` is empty in each case. Client names are matched by exact case. The
  // codex case with a quote, a backslash and a tab checks that all three are escaped inside the
  // TOML string. For "-5" the guard's zero byte is still part of the name, so the message shows
  // \x00-5.
  struct Case {
    std::vector<std::string> args;
    std::string out, error;
  } cases[] = {
      {{"mcp", "claude-code", "--endpoint", endpoint},
       "claude mcp add --transport http vandrel http://127.0.0.1:8787/mcp?a=1&b=2 --header "
       "\"Authorization: Bearer $KELVRA_KEY\"\n",
       ""},
      {{"mcp", "codex", "--endpoint", endpoint},
       "[mcp_servers.vandrel]\nurl = \"http://127.0.0.1:8787/mcp?a=1&b=2\"\nbearer_token_env_var = "
       "\"KELVRA_KEY\"\n",
       ""},
      {{"mcp", "cursor", "--endpoint", endpoint}, json, ""},
      {{"mcp", "windsurf", "--endpoint", endpoint}, json, ""},
      {{"mcp", "claude-desktop", "--endpoint", endpoint}, json, ""},
      {{"mcp", "codex", "--endpoint", "http://x/\"q\\\t"},
       "[mcp_servers.vandrel]\nurl = \"http://x/\\\"q\\\\\\t\"\nbearer_token_env_var = "
       "\"KELVRA_KEY\"\n",
       ""},
      {{"mcp", "claude-code"},
       "claude mcp add --transport http vandrel " + DefaultEndpoint() +
           " --header \"Authorization: Bearer $KELVRA_KEY\"\n",
       ""},
      {{"mcp", "Cursor"},
       "",
       "unknown client \"Cursor\": use claude-code, cursor, windsurf, codex or claude-desktop"},
      {{"mcp", "vscode"},
       "",
       "unknown client \"vscode\": use claude-code, cursor, windsurf, codex or claude-desktop"},
      {{"mcp", "a\"b"},
       "",
       "unknown client \"a\\\"b\": use claude-code, cursor, windsurf, codex or claude-desktop"},
      {{"mcp", "-5"},
       "",
       "unknown client \"\\x00-5\": use claude-code, cursor, windsurf, codex or claude-desktop"},
  };
  for (const auto& c : cases) {
    // Cases with more than two arguments have the endpoint value at index 3, after the client name
    // and --endpoint. It is added because several cases share a client.
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[3] : ""));
    Harness h;
    // Leaves the app without a key store, so the setup lines have to be produced without one.
    h.app->Creds = nullptr;
    auto r = h.Run(c.args);
    // Success counts as an empty error text, so one comparison covers both kinds of case, and the
    // output is still checked when it fails.
    EXPECT_EQ(r ? "" : r.error().Text(), c.error);
    EXPECT_EQ(h.out->Text(), c.out);
    EXPECT_TRUE(h.calls.empty());
  }
}

// Calls the date function directly with its own `today`, so other days can be tried. An empty end
// becomes today, and an empty start becomes 30 days before the end: 2024-03-30 gives 2024-02-29 in
// a leap year, and 2025-01-15 crosses into 2024-12-16. A given start means nothing has to be
// computed, so "x" and "y" pass unchecked.
TEST(HistoryDates, Defaults) {
  struct Case {
    const char* from;
    const char* to;
    sys_days today;
    const char* wantFrom;
    const char* wantTo;
  } cases[] = {
      {"", "", 2025y / March / 1, "2025-01-30", "2025-03-01"},
      {"", "2024-02-10", 2025y / March / 1, "2024-01-11", "2024-02-10"},
      {"", "2024-03-30", 2025y / March / 1, "2024-02-29", "2024-03-30"},
      {"", "", 2025y / January / 15, "2024-12-16", "2025-01-15"},
      {"2020-01-01", "", 2025y / March / 1, "2020-01-01", "2025-03-01"},
      {"x", "y", 2025y / March / 1, "x", "y"},
  };
  for (const auto& c : cases) {
    auto r = historyDates(c.from, c.to, c.today);
    ASSERT_TRUE(r) << c.to;
    EXPECT_EQ(r->first, c.wantFrom);
    EXPECT_EQ(r->second, c.wantTo);
  }
  // With no start, the end must be a real date in the full form, because the start is computed
  // from it. Short months, other separators, trailing characters, month 13 and 29 February in a
  // common year are refused, and today is not used in their place.
  for (const char* bad :
       {"2024-2-10", "2024/02/10", "2023-02-29", "2024-13-01", "2024-02-10x", "y"}) {
    EXPECT_FALSE(historyDates("", bad, 2025y / March / 1)) << bad;
  }
}

}  // namespace
}  // namespace kelvra::cli
