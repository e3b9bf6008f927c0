/*
 * Table-driven checks of ruelle::log::appendEscaped, which makes text fit to stand inside double
 * quotes on one log line. Printable characters, accented letters and emoji among them, stay as
 * they are, while quotes, backslashes, control characters and invisible characters are escaped.
 * Each row runs as its own test through the LogEscape fixture.
 */
#include "ruelle/log/quote.hpp"

#include <gtest/gtest.h>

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
    // The leading bracket shows that existing text is kept and that no surrounding quotes are
    // added.
    std::string out = "[";
    ruelle::log::appendEscaped(out, c.input);
    EXPECT_EQ(out, "[" + std::string(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, LogEscape, testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
