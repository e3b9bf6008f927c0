// The route listing at /v1: both bodies in full, which queries choose the
// indented one, and the paths near /v1 that are not the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "expected_site.hpp"
#include "site_server.hpp"

namespace site {
namespace {

// One request target and which of the two listing bodies it must get.
struct QueryCase {
    const char* name;
    const char* target;
    bool indented;
};

// Test parameters show as their case name.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class Listing : public SiteTest, public testing::WithParamInterface<QueryCase> {};

// Runs once for each row of kQueries. The expected bodies are checked against fixed sizes first,
// so that a mistake in building them is not blamed on the server.
TEST_P(Listing, Form) {
    const QueryCase& c = GetParam();
    const std::string compact = listingCompact();
    const std::string indented = listingIndented();
    ASSERT_EQ(compact.size(), kListingCompactBytes) << "the expected listing itself is off";
    ASSERT_EQ(indented.size(), kListingIndentedBytes) << "the expected listing itself is off";
    // An opening and a closing line, and five lines a route.
    ASSERT_EQ(std::count(indented.begin(), indented.end(), '\n'), 2 + 5 * routes().size());

    Reply r = fetch(c.target);
    const std::string& body = c.indented ? indented : compact;
    ASSERT_TRUE(replyIs(r, 200, body, kJson));
    EXPECT_EQ(r.framing, Framing::Length);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(body.size()));
}

// The rows pin down one rule: the listing is indented when a piece between "&" signs has a key
// that decodes to exactly "pretty", whatever its value. So "pre%74ty" counts, as %74 is "t", while
// "pretty+" does not, as its key ends in a blank. A piece with a bad escape or a semicolon is
// dropped by itself, and the other pieces still count.
const QueryCase kQueries[] = {
    {"NoQuery", "/v1", false},
    {"EmptyQuery", "/v1?", false},
    {"Pretty", "/v1?pretty", true},
    {"PrettyEmptyValue", "/v1?pretty=", true},
    {"PrettyFalse", "/v1?pretty=false", true},
    {"PrettyAfterAnotherPair", "/v1?a=1&pretty", true},
    {"PrettyTwice", "/v1?pretty=1&pretty=0", true},
    {"EmptyPiecesAround", "/v1?&&pretty&", true},
    {"EscapedKey", "/v1?pre%74ty", true},
    {"BadPieceIgnored", "/v1?%zz&pretty", true},
    {"TrailingSlash", "/v1/?pretty", true},
    {"TrailingSlashNoQuery", "/v1/", false},
    {"OtherKeyOnly", "/v1?a=1", false},
    {"Capitals", "/v1?PRETTY", false},
    {"MoreLetters", "/v1?prettyx", false},
    {"AsValueOnly", "/v1?a=pretty", false},
    {"PlusIsABlank", "/v1?pretty+", false},
    {"KeyDoesNotDecode", "/v1?pretty%zz", false},
    {"SemicolonPieceIgnored", "/v1?a;pretty", false},
    {"SemicolonAfterKey", "/v1?pretty;a=1", false},
};
// The case name becomes the end of the test name, as in Query/Listing.Form/Pretty, so names must
// be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Query, Listing, testing::ValuesIn(kQueries),
                         [](const auto& info) { return std::string(info.param.name); });

using ListingRoute = SiteTest;

TEST_F(ListingRoute, RequestHeadersChangeNothing) {
    Reply r = exchange(request("GET", "/v1", "Accept: text/html\r\n"));
    EXPECT_TRUE(replyIs(r, 200, listingCompact(), kJson));
    // The body must still match byte for byte, so offering gzip must not get a compressed reply.
    r = exchange(request("GET", "/v1?pretty", "Accept: text/plain\r\nAccept-Encoding: gzip\r\n"));
    EXPECT_TRUE(replyIs(r, 200, listingIndented(), kJson));
}

TEST_F(ListingRoute, NearbyPathsAreNotTheListing) {
    // One trailing slash is accepted, as the query cases show, but a second one, a capital or a
    // further path segment is not.
    for (const char* path : {"/v1//", "/V1", "/v1/x", "/v1/x/", "/v2", "/v"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(replyIs(fetch(path), 404, kNotFound, kJson));
    }
}

// A query piece with ";" is ignored, and the transport says so on its log.
TEST_F(ListingRoute, SemicolonIsLogged) {
    // Counts log lines that begin with "ruelle: ". The newline in the pattern ties the match to a
    // line start, which leaves out a match on the very first line; that does not matter, since
    // only the difference between two counts is used.
    auto transportLines = [this] {
        std::string out = server_->out();
        std::size_t n = 0;
        for (std::size_t at = 0; (at = out.find("\nruelle: ", at)) != std::string::npos; ++at) {
            ++n;
        }
        return n;
    };
    // Taken before the request, so that lines already in the output do not count.
    std::size_t before = transportLines();
    ASSERT_TRUE(replyIs(fetch("/v1?a;pretty"), 200, listingCompact(), kJson));
    // The log line may show up after the reply has been read, so the count is polled for up to
    // five seconds. The loop leaves at the first change, and the check below then wants exactly
    // one new line.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (transportLines() == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(transportLines(), before + 1);
    EXPECT_TRUE(replyIs(fetch("/v1?pretty"), 200, listingIndented(), kJson));
    EXPECT_EQ(transportLines(), before + 1) << "a query without \";\" logs nothing";
}

}  // namespace
}  // namespace site
