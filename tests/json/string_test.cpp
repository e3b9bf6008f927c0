/*
 * Table-driven checks of how ruelle::json::appendString turns raw bytes into a quoted JSON string.
 * A row's input goes through quoted(), and the result must equal the row's expected text between
 * two quotes. The rows cover characters that need an escape, text that passes through unchanged,
 * and bytes that are not valid UTF-8. A last test starts from a filled string to show that the
 * function appends.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ruelle/json/encoder.hpp"

namespace {

struct StringCase {
    const char* name;
    // A view carries its own length, so the Nul row can hold three bytes; a const char* would end
    // at the NUL.
    std::string_view input;
    std::string_view expected;  // without the surrounding quotes
};

std::string quoted(std::string_view s) {
    std::string out;
    ruelle::json::appendString(out, s);
    return out;
}

const StringCase kStringCases[] = {
    {"Empty", "", ""},
    {"PlainAscii", "Not Found", "Not Found"},
    {"QuoteAndBackslash", R"(say "a\b")", R"(say \"a\\b\")"},
    {"LineBreaksAndTab", "a\nb\rc\td", R"(a\nb\rc\td)"},
    {"Nul", std::string_view("a\0b", 3), R"(a\u0000b)"},
    {"OtherControlsUseHex", "\x01\x08\x0b\x0c\x1f", R"(\u0001\u0008\u000b\u000c\u001f)"},
    {"HtmlSpecials", "</script>&", R"(\u003c/script\u003e\u0026)"},
    {"SlashAndSingleQuoteUnchanged", "a/b'c", "a/b'c"},
    {"DelUnchanged", "\x7f", "\x7f"},
    {"TwoByteUnchanged", "caf\xc3\xa9", "caf\xc3\xa9"},
    {"ThreeByteUnchanged", "\xe2\x82\xac", "\xe2\x82\xac"},
    {"FourByteUnchanged", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    {"HighestCodePointUnchanged", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    {"LineSeparator", "a\xe2\x80\xa8z", R"(a\u2028z)"},
    {"ParagraphSeparator", "\xe2\x80\xa9", R"(\u2029)"},
    {"NeighboursOfSeparatorsUnchanged", "\xe2\x80\xa7\xe2\x80\xaa", "\xe2\x80\xa7\xe2\x80\xaa"},
    {"LoneHighByte", "a\xffz", R"(a\ufffdz)"},
    {"LoneContinuation", "\x80", R"(\ufffd)"},
    {"TruncatedAtEnd", "a\xc3", R"(a\ufffd)"},
    {"TruncatedBeforeAscii",
     "\xe2\x82"
     "A",
     R"(\ufffd\ufffdA)"},
    {"BadLeadBeforeValidSequence", "\xc3\xc3\xa9", "\\ufffd\xc3\xa9"},
    {"OverlongTwoByte", "\xc0\xaf", R"(\ufffd\ufffd)"},
    {"OverlongThreeByte", "\xe0\x80\xaf", R"(\ufffd\ufffd\ufffd)"},
    {"OverlongFourByte", "\xf0\x80\x80\xaf", R"(\ufffd\ufffd\ufffd\ufffd)"},
    {"EncodedSurrogate", "\xed\xa0\x80", R"(\ufffd\ufffd\ufffd)"},
    {"AboveHighestCodePoint", "\xf4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},
    {"LeadByteF5", "\xf5\x80\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},
    {"EscapesBetweenRuns", "ab<cd\"ef", R"(ab\u003ccd\"ef)"},
};

class JsonString : public testing::TestWithParam<StringCase> {};

TEST_P(JsonString, IsEscaped) {
    const StringCase& c = GetParam();
    EXPECT_EQ(quoted(c.input), "\"" + std::string(c.expected) + "\"");
}

// The row name becomes part of the test name, so it must be unique and hold just letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, JsonString, testing::ValuesIn(kStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonString, AppendsToWhatIsThere) {
    std::string out = "x=";
    ruelle::json::appendString(out, "y");
    EXPECT_EQ(out, "x=\"y\"");
}

}  // namespace
