#include "ruelle/log/quote.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct EscapeCase {
    const char* name;
    std::string_view input;
    std::string_view expected;
};

const EscapeCase kEscapeCases[] = {
    {"Plain", "listen tcp :8080: bind", "listen tcp :8080: bind"},
    {"Empty", "", ""},
    {"QuoteAndBackslash", R"(a "b" \c)", R"(a \"b\" \\c)"},
    {"NamedControls", "\a\b\f\n\r\t\v", R"(\a\b\f\n\r\t\v)"},
    {"Nul", std::string_view("a\0b", 3), R"(a\x00b)"},
    {"OtherControls", "\x01\x1b\x1f", R"(\x01\x1b\x1f)"},
    {"Del", "\x7f", R"(\x7f)"},
    {"HtmlSpecialsUnchanged", "<a&b>'", "<a&b>'"},
    {"AccentedLettersUnchanged", "caf\xc3\xa9 \xc3\x80", "caf\xc3\xa9 \xc3\x80"},
    {"CombiningMarkUnchanged", "e\xcc\x81", "e\xcc\x81"},
    {"IdeographUnchanged", "\xe6\x97\xa5", "\xe6\x97\xa5"},
    {"CurrencySymbolUnchanged", "\xe2\x82\xac", "\xe2\x82\xac"},
    {"EmojiIsSymbol", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    {"InvalidByte", "a\xffz", R"(a\xffz)"},
    {"LoneContinuation", "\x80", R"(\x80)"},
    {"TruncatedAtEnd", "\xe2\x82", R"(\xe2\x82)"},
    {"TruncatedBeforeAscii", "\xc3(", R"(\xc3()"},
    {"BadLeadBeforeValidSequence", "\xc3\xc3\xa9", "\\xc3\xc3\xa9"},
    {"Overlong", "\xc0\xaf", R"(\xc0\xaf)"},
    {"EncodedSurrogate", "\xed\xa0\x80", R"(\xed\xa0\x80)"},
    {"AboveHighestCodePoint", "\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},
    {"C1Control", "\xc2\x85", R"(\u0085)"},
    {"NoBreakSpace", "a\xc2\xa0z", R"(a\u00a0z)"},
    {"SoftHyphen", "\xc2\xad", R"(\u00ad)"},
    {"ZeroWidthSpace", "\xe2\x80\x8b", R"(\u200b)"},
    {"LineSeparator", "\xe2\x80\xa8", R"(\u2028)"},
    {"IdeographicSpace", "\xe3\x80\x80", R"(\u3000)"},
    {"ByteOrderMark", "\xef\xbb\xbf", R"(\ufeff)"},
    {"PrivateUse", "\xee\x80\x80", R"(\ue000)"},
    {"PrivateUseAboveBmp", "\xf3\xb0\x80\x80", R"(\U000f0000)"},
    {"UnassignedAboveBmp", "\xf4\x8f\xbf\xbf", R"(\U0010ffff)"},
};

class LogEscape : public testing::TestWithParam<EscapeCase> {};

TEST_P(LogEscape, Escapes) {
    const EscapeCase& c = GetParam();
    std::string out = "[";
    ruelle::log::appendEscaped(out, c.input);
    EXPECT_EQ(out, "[" + std::string(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, LogEscape, testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets the process's time zone for one test and puts the old one back.
class LocalTime : public testing::Test {
protected:
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    void setZone(const char* tz) {
        if (!saved_ && !unset_) {
            if (const char* old = std::getenv("TZ")) {
                saved_ = old;
            } else {
                unset_ = true;
            }
        }
        setenv("TZ", tz, 1);
        tzset();
    }

    static std::string format(std::int64_t unixNanos) {
        std::string out;
        ruelle::log::appendRfc3339Local(out, unixNanos);
        return out;
    }

private:
    std::optional<std::string> saved_;
    bool unset_ = false;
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
    setZone("CET-1");
    EXPECT_EQ(format(k20261231T085022Z * kSecond + 123456789),
              "2026-12-31T09:50:22.123456789+01:00");
}

TEST_F(LocalTime, OffsetWithMinutesCrossesIntoNextYear) {
    setZone("XXX-1:30");
    EXPECT_EQ(format((k20261231T085022Z + 14 * 3600 + 9 * 60 + 38) * kSecond),
              "2027-01-01T00:30:00+01:30");
}

TEST_F(LocalTime, OffsetWestOfUtc) {
    setZone("XXX+5:45");
    EXPECT_EQ(format(k20261231T085022Z * kSecond), "2026-12-31T03:05:22-05:45");
}

TEST_F(LocalTime, FractionDropsTrailingZeros) {
    setZone("UTC0");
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
    EXPECT_EQ(format(-1), "1969-12-31T23:59:59.999999999Z");
    EXPECT_EQ(format(-kSecond / 2), "1969-12-31T23:59:59.5Z");
}

}  // namespace
