// The query test that the JSON replies use: pieces, decoding, the first
// value of a key, and texts long enough that their stored length takes
// more than one byte.
#include "ruelle/web/query.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruelle::web {
namespace {

// A separate presence flag is needed because get gives an empty text both for a missing key and
// for a key with an empty value.
struct Lookup {
    std::string key;
    bool present;
    std::string value;
};

// The name becomes part of the test's name, so it must be unique and hold only characters that
// GoogleTest accepts there, which rules out spaces and dashes.
struct QueryCase {
    const char* name;
    std::string query;
    std::vector<Lookup> lookups;
};

// Must stay above kCases, which copies both texts while it is built: objects in one file are
// initialised in the order they are defined.
const std::string k200(200, 'k');
const std::string v20000(20000, 'v');

const QueryCase kCases[] = {
    {"Empty", "", {{"", false, ""}, {"pretty", false, ""}}},
    {"KeyAlone", "pretty", {{"pretty", true, ""}}},
    {"EmptyValue", "pretty=", {{"pretty", true, ""}}},
    {"EmptyKey", "=x", {{"", true, "x"}}},
    {"FirstValueWins", "a=1&a=2", {{"a", true, "1"}}},
    {"SplitAtFirstEquals", "a=b=c", {{"a", true, "b=c"}}},
    {"EmptyPiecesSkipped", "&&a=1&&", {{"a", true, "1"}, {"", false, ""}}},
    {"SemicolonPieceIgnored", "a=1;b=2&c=3", {{"a", false, ""}, {"c", true, "3"}}},
    {"Decoded", "caf%C3%A9=a+b%26", {{"caf\xC3\xA9", true, "a b&"}}},
    {"BadKeyEscapeIgnored", "a%zz=1&b=2", {{"a%zz", false, ""}, {"b", true, "2"}}},
    {"BadValueEscapeDropsPiece", "a=%4&a=2", {{"a", true, "2"}}},
    {"CaseCounts", "Pretty", {{"pretty", false, ""}, {"Pretty", true, ""}}},
    {"LongKeyAndValue",
     k200 + "=" + v20000 + "&z=1",
     {{k200, true, v20000}, {"z", true, "1"}, {std::string(199, 'k'), false, ""}}},
};

class QueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryTest, FindsTheFirstValueOfEachKey) {
    const QueryCase& c = GetParam();
    QueryValues q;
    q.parse(c.query);
    for (const Lookup& l : c.lookups) {
        // Cut to 20 bytes so that a failure on the 200-byte key stays readable.
        EXPECT_EQ(q.has(l.key), l.present) << "key " << l.key.substr(0, 20);
        EXPECT_EQ(q.get(l.key), l.value) << "key " << l.key.substr(0, 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Queries, QueryTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QueryValuesTest, ClearForgetsAndAParseReplaces) {
    QueryValues q;
    // Puts "pretty" behind a key of 100000 bytes, so finding it means getting past a very long
    // entry first.
    q.parse(std::string(100000, 'a') + "&pretty");
    EXPECT_TRUE(q.has("pretty"));
    q.clear();
    EXPECT_FALSE(q.has("pretty"));
    q.parse("x=1");
    EXPECT_EQ(q.get("x"), "1");
    EXPECT_FALSE(q.has("pretty"));
}

TEST(QueryValuesTest, AMillionTinyPieces) {
    std::string query;
    // Builds 500000 pieces with the same key and one last "pretty". Looking up "b" has to come
    // back empty-handed after all 500001.
    for (int i = 0; i < 500000; ++i) query += "a&";
    query += "pretty";
    QueryValues q;
    q.parse(query);
    EXPECT_TRUE(q.has("a"));
    EXPECT_TRUE(q.has("pretty"));
    EXPECT_FALSE(q.has("b"));
}

}  // namespace
}  // namespace ruelle::web
