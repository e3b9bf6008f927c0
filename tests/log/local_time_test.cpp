/*
 * Checks the text that appendRfc3339Local produces for an instant given in Unix nanoseconds. The
 * result depends on the process's time zone, so a test calls setZone() before format(). The cases
 * cover the zone suffix, the date change an offset can cause, the fraction's length and instants
 * before 1970.
 */
#include "ruelle/log/local_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "log/time_zone.hpp"

namespace {

// Sets the process's time zone for one test and puts the old one back.
class LocalTime : public testing::Test {
protected:
    void setZone(const char* tz) { timeZone_.set(tz); }

    static std::string format(std::int64_t unixNanos) {
        std::string out;
        ruelle::log::appendRfc3339Local(out, unixNanos);
        return out;
    }

private:
    ruelle::log::testing::TimeZoneOverride timeZone_;
};

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t k20261231T085022Z = 1798707022;

TEST_F(LocalTime, UtcEndsInZ) {
    setZone("UTC0");
    EXPECT_EQ(format(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(format(k20261231T085022Z * kSecond + 123456789), "2026-12-31T08:50:22.123456789Z");
}

TEST_F(LocalTime, ZeroOffsetOfAnyNameIsZ) {
    setZone("GMT0");
    EXPECT_EQ(format(0), "1970-01-01T00:00:00Z");
}

TEST_F(LocalTime, OffsetEastOfUtc) {
    // POSIX zone strings count hours west of UTC as positive, so CET-1 is one hour east and prints
    // as +01:00.
    setZone("CET-1");
    EXPECT_EQ(format(k20261231T085022Z * kSecond + 123456789),
              "2026-12-31T09:50:22.123456789+01:00");
}

TEST_F(LocalTime, OffsetWithMinutesCrossesIntoNextYear) {
    setZone("XXX-1:30");
    // 08:50:22 plus 14:09:38 is 23:00:00 UTC; the offset of 1:30 moves it to 00:30 on 1 January.
    EXPECT_EQ(format((k20261231T085022Z + 14 * 3600 + 9 * 60 + 38) * kSecond),
              "2027-01-01T00:30:00+01:30");
}

TEST_F(LocalTime, OffsetWestOfUtc) {
    setZone("XXX+5:45");
    EXPECT_EQ(format(k20261231T085022Z * kSecond), "2026-12-31T03:05:22-05:45");
}

TEST_F(LocalTime, FractionDropsTrailingZeros) {
    setZone("UTC0");
    // Zeros go from the right only: 10 ns keeps its seven leading zeros as .00000001, and 0 loses
    // the point too.
    const struct {
        std::int64_t nanos;
        const char* suffix;
    } cases[] = {
        {0, "Z"},           {123000000, ".123Z"}, {100000000, ".1Z"},         {120000000, ".12Z"},
        {1, ".000000001Z"}, {10, ".00000001Z"},   {999999999, ".999999999Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(k20261231T085022Z * kSecond + c.nanos),
                  std::string("2026-12-31T08:50:22") + c.suffix)
            << "nanos " << c.nanos;
    }
}

TEST_F(LocalTime, BeforeTheEpochKeepsAPositiveFraction) {
    setZone("UTC0");
    // The seconds round down, not towards zero: -1 ns is second -1 plus 999999999 ns.
    EXPECT_EQ(format(-1), "1969-12-31T23:59:59.999999999Z");
    EXPECT_EQ(format(-kSecond / 2), "1969-12-31T23:59:59.5Z");
}

}  // namespace
