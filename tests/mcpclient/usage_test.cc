/*
 * Checks how a tool result is turned into usage figures, timestamps and errors, without any
 * server. WithUsage builds a result whose metadata holds a single usage member, and UsageOf reads
 * it back as the figures plus a flag telling whether they count as known. ParseRfc3339 is also
 * tried alone, because the reset time depends on it. The last test gives structured one result of
 * each shape and compares the exact error texts.
 */
#include <gtest/gtest.h>

#include "build_settings.h"
#include "mcpclient/tools.h"

namespace kelvra::mcpclient {
namespace {

using namespace std::chrono;

CallToolResult WithUsage(Json usage) {
  CallToolResult r;
  r.meta = Json{{build::kUsageMember, std::move(usage)}};
  return r;
}

TEST(UsageOf, ReadsTheMembersItKnows) {
  // The temporary result lives only until the end of this statement, while the usage is read
  // afterwards.
  auto [usage, known] = UsageOf(
      &*std::make_unique<CallToolResult>(WithUsage({{"used", 12.9},
                                                    {"limit", 100},
                                                    {"plan", "free"},
                                                    {"resets_at", "2025-07-01T00:00:00+10:00"}})));
  EXPECT_TRUE(known);
  // Fractions are cut towards zero: 12.9 becomes 12 here, and -4.5 becomes -4 in the table below.
  EXPECT_EQ(usage.Used, 12);
  EXPECT_EQ(usage.Limit, 100);
  EXPECT_EQ(usage.Plan, "free");
  EXPECT_EQ(usage.ResetsAt.offsetSeconds, 36000);
  // Midnight on 1 July at +10:00 (36000 s) is 14:00 UTC on 30 June.
  EXPECT_EQ(usage.ResetsAt.instant, sys_days(2025y / June / 30) + 14h);
}

TEST(UsageOf, UnknownOrMistypedMembersLeaveZeroes) {
  // In these rows `known` goes with a limit above zero: 0 and -4 give false, 7 gives true, and a
  // used count alone is not enough. A member of the wrong type is skipped without spoiling the
  // others.
  struct Case {
    Json usage;
    std::int64_t used, limit;
    std::string plan;
    bool known;
  } cases[] = {
      {{{"used", 3}, {"limit", 0}}, 3, 0, "", false},
      {{{"used", 3}}, 3, 0, "", false},
      {{{"used", "3"}, {"limit", "100"}, {"plan", 5}}, 0, 0, "", false},
      {{{"used", true}, {"limit", nullptr}, {"plan", {"free"}}}, 0, 0, "", false},
      {{{"limit", -4.5}}, 0, -4, "", false},
      // A bare date is no timestamp: the time stays zero, the rest is kept.
      {{{"limit", 7.99}, {"plan", "team"}, {"resets_at", "2025-07-01"}}, 0, 7, "team", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usage.dump());
    CallToolResult r = WithUsage(c.usage);
    auto [usage, known] = UsageOf(&r);
    EXPECT_EQ(known, c.known);
    EXPECT_EQ(usage.Used, c.used);
    EXPECT_EQ(usage.Limit, c.limit);
    EXPECT_EQ(usage.Plan, c.plan);
    EXPECT_TRUE(usage.ResetsAt.IsZero());
  }
  // No metadata, no result and a usage member that is not an object all end in known = false, not
  // in an exception.
  CallToolResult noMeta;
  EXPECT_FALSE(UsageOf(&noMeta).second);
  EXPECT_FALSE(UsageOf(nullptr).second);
  CallToolResult notObject = WithUsage("lots");
  EXPECT_FALSE(UsageOf(&notObject).second);
}

TEST(ParseRfc3339, AcceptsZonesAndFractionsRefusesTheRest) {
  EXPECT_EQ(ParseRfc3339("2026-12-16T00:00:00Z")->instant, sys_days(2026y / December / 16));
  // A zone behind UTC is added back: 00:00:00.25 at -01:30 is 01:30:00.25 UTC.
  EXPECT_EQ(ParseRfc3339("2026-12-16T00:00:00.25-01:30")->instant,
            sys_days(2026y / December / 16) + 1h + 30min + 250ms);
  // 30 February has the right shape but is no date, so matching the pattern is not enough. Signed
  // 64-bit nanoseconds reach roughly from 1677 to 2262, which leaves out the years 285 and 9999.
  for (const char* bad :
       {"2025-07-01", "2025-07-01T00:00:00", "2025-02-30T00:00:00Z", "2025-07-01T24:00:00Z",
        "2025-07-01 00:00:00Z", "2025-07-01T00:00:00+1000", "2025-07-01T00:00:00.Z", "",
        // Beyond what nanoseconds since 1970 can hold (found by fuzzing).
        "0285-07-01T10:00:00.5+10:00", "9999-12-31T23:59:59Z"}) {
    EXPECT_FALSE(ParseRfc3339(bad)) << bad;
  }
}

TEST(Structured, ToolErrorsAndContentShapes) {
  CallToolResult twoTexts;
  twoTexts.isError = true;
  twoTexts.content = Json::parse(
      R"([{"type":"text","text":"first"},{"type":"image"},{"type":"text","text":"second"}])");
  // With several text blocks the last one becomes the error, and the image block is passed over.
  EXPECT_EQ(structured("t", twoTexts).error().Text(), "second");
  CallToolResult noText;
  noText.isError = true;
  EXPECT_EQ(structured("t", noText).error().Text(), "tool error");
  CallToolResult none;
  EXPECT_EQ(structured("get_air_quality", none).error().Text(),
            "get_air_quality returned no structured content");
  CallToolResult array;
  array.structuredContent = Json::array({1});
  EXPECT_EQ(structured("t", array).error().Text(), "json: cannot unmarshal array into an object");
  CallToolResult object;
  object.structuredContent = Json{{"data", {{"a", 1}}}};
  EXPECT_EQ(structured("t", object).value(), *object.structuredContent);
}

}  // namespace
}  // namespace kelvra::mcpclient
