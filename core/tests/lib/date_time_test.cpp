// The UTC texts of the database and of the account server, both directions, with the exact texts.
#include "quorvane_core/lib/date_time.hpp"

#include <gtest/gtest.h>

namespace quorvane_core {
namespace {

using std::chrono::nanoseconds;

// 2025-01-31 23:59:58 UTC.
constexpr std::int64_t kSeconds = 1738367998;

TEST(UtcDateTimeTest, DatabaseTextUsesTheFewestOfThreeSixOrNineFractionDigits) {
    struct Case {
        std::int64_t nanos;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, "2025-01-31 23:59:58+00:00"},
        {123'456'000, "2025-01-31 23:59:58.123456+00:00"},
        {123'000'000, "2025-01-31 23:59:58.123+00:00"},
        {100'000'000, "2025-01-31 23:59:58.100+00:00"},
        {1'000, "2025-01-31 23:59:58.000001+00:00"},
        {1, "2025-01-31 23:59:58.000000001+00:00"},
        {123'456'789, "2025-01-31 23:59:58.123456789+00:00"},
        {999'999'999, "2025-01-31 23:59:58.999999999+00:00"},
    };
    for (const auto& c : cases) {
        const auto time = UtcDateTime::from_unix_seconds(kSeconds) + nanoseconds(c.nanos);
        EXPECT_EQ(time.to_database_text(), c.text);
        auto back = UtcDateTime::parse_database_text(c.text);
        ASSERT_TRUE(back) << c.text << ": " << back.error().message();
        EXPECT_EQ(*back, time) << c.text;
    }
}

TEST(UtcDateTimeTest, Rfc3339TextEndsInZ) {
    struct Case {
        UtcDateTime time;
        std::string text;
    };
    const std::vector<Case> cases = {
        {UtcDateTime::from_unix_seconds(kSeconds) + nanoseconds(123'456'000), "2025-01-31T23:59:58.123456Z"},
        {UtcDateTime::from_unix_seconds(kSeconds), "2025-01-31T23:59:58Z"},
        {UtcDateTime(), "1970-01-01T00:00:00Z"},
        {UtcDateTime::from_unix_seconds(-1) + nanoseconds(500'000'000), "1969-12-31T23:59:59.500Z"},
        {UtcDateTime::from_unix_seconds(951782400), "2000-02-29T00:00:00Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.time.to_rfc3339(), c.text);
        EXPECT_EQ(fmt::format("{}", c.time), c.text);
        auto back = UtcDateTime::parse_rfc3339(c.text);
        ASSERT_TRUE(back) << c.text << ": " << back.error().message();
        EXPECT_EQ(*back, c.time) << c.text;
    }
}

TEST(UtcDateTimeTest, Rfc3339ReadsAnyOffsetAndConvertsToUtc) {
    struct Case {
        std::string text;
        std::string utc;
    };
    const std::vector<Case> cases = {
        {"2025-01-31T23:59:58Z", "2025-01-31 23:59:58+00:00"},
        {"2025-01-31t23:59:58z", "2025-01-31 23:59:58+00:00"},
        {"2025-02-01T05:29:58+05:30", "2025-01-31 23:59:58+00:00"},
        {"2025-01-31T15:59:58-08:00", "2025-01-31 23:59:58+00:00"},
        {"2025-01-31T23:59:58+00:00", "2025-01-31 23:59:58+00:00"},
        {"2025-01-31T23:59:58-00:00", "2025-01-31 23:59:58+00:00"},
        {"2025-01-31T23:59:58.1Z", "2025-01-31 23:59:58.100+00:00"},
        {"2025-01-31T23:59:58.1234Z", "2025-01-31 23:59:58.123400+00:00"},
        {"2025-01-31T23:59:58.1234567Z", "2025-01-31 23:59:58.123456700+00:00"},
        {"2025-01-31T23:59:58.000Z", "2025-01-31 23:59:58+00:00"},
        {"2024-12-31T23:30:00-01:00", "2025-01-01 00:30:00+00:00"},
        {"2024-02-29T12:00:00Z", "2024-02-29 12:00:00+00:00"},
    };
    for (const auto& c : cases) {
        auto time = UtcDateTime::parse_rfc3339(c.text);
        ASSERT_TRUE(time) << c.text << ": " << time.error().message();
        EXPECT_EQ(time->to_database_text(), c.utc) << c.text;
    }
}

TEST(UtcDateTimeTest, MalformedTextsAreRefusedWithTheReason) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"2025-01-31 23:59:58Z",
         "invalid RFC 3339 date-time \"2025-01-31 23:59:58Z\": expected 'T' between date and time"},
        {"2025-01-31T23:59:58",
         "invalid RFC 3339 date-time \"2025-01-31T23:59:58\": expected an offset (Z, +hh:mm or -hh:mm)"},
        {"2025-1-31T23:59:58Z", "invalid RFC 3339 date-time \"2025-1-31T23:59:58Z\": expected a date YYYY-MM-DD"},
        {"2025-01-31T23:59Z", "invalid RFC 3339 date-time \"2025-01-31T23:59Z\": expected a time hh:mm:ss"},
        {"2025-01-31T23:59:58.Z",
         "invalid RFC 3339 date-time \"2025-01-31T23:59:58.Z\": expected digits after the decimal point"},
        {"2025-01-31T23:59:58.1234567891Z",
         "invalid RFC 3339 date-time \"2025-01-31T23:59:58.1234567891Z\": more than 9 fraction digits"},
        {"2025-01-31T23:59:58+0530",
         "invalid RFC 3339 date-time \"2025-01-31T23:59:58+0530\": expected an offset +hh:mm or -hh:mm"},
        {"2025-01-31T23:59:58+24:00", "invalid RFC 3339 date-time \"2025-01-31T23:59:58+24:00\": offset out of range"},
        {"2025-01-31T23:59:58Z ",
         "invalid RFC 3339 date-time \"2025-01-31T23:59:58Z \": unexpected text after the offset"},
        {"2025-02-29T00:00:00Z", "invalid RFC 3339 date-time \"2025-02-29T00:00:00Z\": no such date"},
        {"2025-13-01T00:00:00Z", "invalid RFC 3339 date-time \"2025-13-01T00:00:00Z\": no such date"},
        {"2025-00-10T00:00:00Z", "invalid RFC 3339 date-time \"2025-00-10T00:00:00Z\": no such date"},
        {"2025-01-31T24:00:00Z", "invalid RFC 3339 date-time \"2025-01-31T24:00:00Z\": no such time of day"},
        {"2025-01-31T23:60:00Z", "invalid RFC 3339 date-time \"2025-01-31T23:60:00Z\": no such time of day"},
        {"2025-01-31T23:59:60Z", "invalid RFC 3339 date-time \"2025-01-31T23:59:60Z\": no such time of day"},
        {"1600-01-01T00:00:00Z",
         "invalid RFC 3339 date-time \"1600-01-01T00:00:00Z\": outside the representable range of years 1678 to 2261"},
        {"2300-01-01T00:00:00Z",
         "invalid RFC 3339 date-time \"2300-01-01T00:00:00Z\": outside the representable range of years 1678 to 2261"},
        {"", "invalid RFC 3339 date-time \"\": expected a date YYYY-MM-DD"},
    };
    for (const auto& c : cases) {
        auto time = UtcDateTime::parse_rfc3339(c.text);
        ASSERT_FALSE(time) << c.text;
        EXPECT_EQ(time.error().message(), c.error);
    }
    auto database = UtcDateTime::parse_database_text("2025-01-31T23:59:58+00:00");
    ASSERT_FALSE(database);
    EXPECT_EQ(database.error().message(),
              "invalid date-time \"2025-01-31T23:59:58+00:00\": expected a blank between date and time");
}

TEST(UtcDateTimeTest, RangeEdgesAndUnixSeconds) {
    // The last representable nanosecond parses; one second later does not.
    auto last = UtcDateTime::parse_rfc3339("2262-04-11T23:47:16.854775807Z");
    ASSERT_TRUE(last) << last.error().message();
    EXPECT_EQ(last->unix_nanos(), std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(UtcDateTime::parse_rfc3339("2262-04-11T23:47:17Z"));

    // Unix seconds round towards the past, also before 1970.
    EXPECT_EQ((UtcDateTime::from_unix_seconds(-1) + nanoseconds(1)).unix_seconds(), -1);
    EXPECT_EQ((UtcDateTime::from_unix_seconds(kSeconds) + nanoseconds(999'999'999)).unix_seconds(), kSeconds);
    EXPECT_EQ(UtcDateTime::from_unix_seconds(kSeconds).unix_millis(), kSeconds * 1000);

    auto checked = UtcDateTime::try_from_unix_seconds(kSeconds);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->to_rfc3339(), "2025-01-31T23:59:58Z");
    EXPECT_TRUE(UtcDateTime::try_from_unix_seconds(9'223'372'036));
    EXPECT_TRUE(UtcDateTime::try_from_unix_seconds(-9'223'372'036));
    for (std::int64_t outside :
         {std::int64_t{9'223'372'037}, std::int64_t{-9'223'372'037}, std::numeric_limits<std::int64_t>::max()}) {
        auto refused = UtcDateTime::try_from_unix_seconds(outside);
        ASSERT_FALSE(refused) << outside;
        EXPECT_EQ(refused.error().message(), fmt::format("unix time {} is outside the representable range", outside));
    }

    const auto before = UtcDateTime::now();
    const auto after = UtcDateTime::now();
    EXPECT_LE(before, after);
    EXPECT_GT(before.unix_seconds(), kSeconds);
}

}  // namespace
}  // namespace quorvane_core
