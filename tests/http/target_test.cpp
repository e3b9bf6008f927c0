// The forms of a request target: splitting, decoding, and whether routing
// keeps the path as sent.
#include "ruelle/http/target.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ruelle::http {
namespace {

// One target that splits and decodes without error, with the result expected from each step.
// Targets that are refused have their own tables below.
struct PathCase {
    std::string_view target;
    std::string_view path;     // as sent
    std::string_view query;    // as sent
    std::string_view decoded;  // the decoded path
    // True where encoding the decoded path again would not give the bytes that were sent. For
    // "/actualite/a%2Fb" the decoded form "/actualite/a/b" has one more segment than the client
    // sent, so routing has to work on the raw path.
    bool keepsAsSent;          // routing uses the path as sent
};

// Paths that the site's routes see, with how routing reads them.
const PathCase kPathCases[] = {
    // Plain paths, trailing slashes and queries.
    {"/", "/", "", "/", false},
    {"//", "//", "", "//", false},
    {"/a-propos/", "/a-propos/", "", "/a-propos/", false},
    {"/a-propos//", "/a-propos//", "", "/a-propos//", false},
    {"/actualite/", "/actualite/", "", "/actualite/", false},
    {"/actualite/x/", "/actualite/x/", "", "/actualite/x/", false},
    {"/a-propos/?x=1", "/a-propos/", "x=1", "/a-propos/", false},
    {"/a-propos/?", "/a-propos/", "", "/a-propos/", false},
    {"/v1/?pretty", "/v1/", "pretty", "/v1/", false},
    {"/actualite/x?y=1", "/actualite/x", "y=1", "/actualite/x", false},
    {"/a?b?c", "/a", "b?c", "/a", false},
    {"/actualite/x", "/actualite/x", "", "/actualite/x", false},
    {"/vie-etudiante/x", "/vie-etudiante/x", "", "/vie-etudiante/x", false},
    {"/actualite/a/b", "/actualite/a/b", "", "/actualite/a/b", false},
    {"/vie-etudiante/a/b/c", "/vie-etudiante/a/b/c", "", "/vie-etudiante/a/b/c", false},
    {"/actualite/x//", "/actualite/x//", "", "/actualite/x//", false},
    {"/actualite///", "/actualite///", "", "/actualite///", false},
    {"/actualite/../a-propos", "/actualite/../a-propos", "", "/actualite/../a-propos", false},
    // Escapes in the encoding's own form decode and round-trip.
    {"/actualite/caf%C3%A9", "/actualite/caf%C3%A9", "", "/actualite/caf\xC3\xA9", false},
    {"/actualite/caf%C3%A9/", "/actualite/caf%C3%A9/", "", "/actualite/caf\xC3\xA9/", false},
    {"/actualite/a%20b", "/actualite/a%20b", "", "/actualite/a b", false},
    {"/actualite/%3Cb%3E", "/actualite/%3Cb%3E", "", "/actualite/<b>", false},
    {"/actualite/%25s", "/actualite/%25s", "", "/actualite/%s", false},
    {"/actualite/a%3Fb", "/actualite/a%3Fb", "", "/actualite/a?b", false},
    {"/actualite/a+b", "/actualite/a+b", "", "/actualite/a+b", false},
    {"/actualite/%0A", "/actualite/%0A", "", "/actualite/\n", false},
    {"/actualite/%FF", "/actualite/%FF", "", "/actualite/\xFF", false},
    {"/-._~$&+,:;=@", "/-._~$&+,:;=@", "", "/-._~$&+,:;=@", false},
    // Anything else keeps the path as sent.
    {"/actualite/caf%c3%a9", "/actualite/caf%c3%a9", "", "/actualite/caf\xC3\xA9", true},
    {"/actualite/caf%c3%a9/", "/actualite/caf%c3%a9/", "", "/actualite/caf\xC3\xA9/", true},
    {"/actualite/caf%C3%a9", "/actualite/caf%C3%a9", "", "/actualite/caf\xC3\xA9", true},
    {"/actualite/%41", "/actualite/%41", "", "/actualite/A", true},
    {"/%61ctualite/x", "/%61ctualite/x", "", "/actualite/x", true},
    {"/actualite/%31", "/actualite/%31", "", "/actualite/1", true},
    {"/a%7E", "/a%7E", "", "/a~", true},
    {"/actualite/a%2Fb", "/actualite/a%2Fb", "", "/actualite/a/b", true},
    {"/actualite/a%2Fb/", "/actualite/a%2Fb/", "", "/actualite/a/b/", true},
    {"/actualite/a%2Fb%20c", "/actualite/a%2Fb%20c", "", "/actualite/a/b c", true},
    {"/a-propos%2F", "/a-propos%2F", "", "/a-propos/", true},
    {"/actualite/(x)/", "/actualite/(x)/", "", "/actualite/(x)/", true},
    {"/a'b", "/a'b", "", "/a'b", true},
    {"/a!b", "/a!b", "", "/a!b", true},
    {"/a*b", "/a*b", "", "/a*b", true},
    {"/actualite/caf\xC3\xA9/", "/actualite/caf\xC3\xA9/", "", "/actualite/caf\xC3\xA9/", true},
    // Absolute form: the path behind the authority.
    {"http://quorel.example/a-propos/?x=1", "/a-propos/", "x=1", "/a-propos/", false},
    {"http://h", "", "", "", false},
    {"http://h?x", "", "x", "", false},
    {"http://h/actualite/a%2Fb", "/actualite/a%2Fb", "", "/actualite/a/b", true},
};

// Each row takes the route of a request: split the target, check the escapes, decode the path,
// then decide which form routing reads.
TEST(TargetForms, PathsDecodeAndRouteAsExpected) {
    for (const PathCase& c : kPathCases) {
        SCOPED_TRACE(c.target);
        TargetParts parts;
        // The checks below read parts, which mean something only after a successful split, hence
        // the assertion.
        ASSERT_TRUE(splitTarget(c.target, parts));
        EXPECT_EQ(parts.path, c.path);
        EXPECT_EQ(parts.query, c.query);
        EXPECT_FALSE(parts.asterisk);
        ASSERT_TRUE(hasValidEscapes(parts.path));

        // The old text must be gone after the call, because decodePath replaces its output instead
        // of appending to it.
        std::string decoded = "left over";
        ASSERT_TRUE(decodePath(parts.path, decoded));
        EXPECT_EQ(decoded, c.decoded);
        // Upper-case escapes pass, as in "caf%C3%A9". The lower-case "caf%c3%a9" decodes to the
        // same bytes but would be encoded in capitals, so it does not round-trip.
        EXPECT_EQ(roundTripsThroughStandardEncoding(parts.path), !c.keepsAsSent);

        // The round-trip test must agree with actually encoding.
        std::string encoded;
        // This is the rule spelled out: "/a%7E" decodes to "/a~", which encodes as "/a~" and so
        // differs from what was sent. The predicate has to give the same answer for every row, so
        // a change to the set of escaped bytes must reach both functions.
        appendStandardEncoding(encoded, decoded);
        EXPECT_EQ(encoded == parts.path, !c.keepsAsSent) << "encoded: " << encoded;
    }
}

// One target for splitting alone. Where ok is false the remaining fields are not compared.
struct SplitCase {
    std::string_view target;
    bool ok;
    std::string_view path;
    std::string_view query;
    std::string_view authority;
    bool asterisk;
};

const SplitCase kSplitCases[] = {
    {"/", true, "/", "", "", false},
    {"/?", true, "/", "", "", false},
    {"*", true, "", "", "", true},
    {"http://h/a-propos/?x=1", true, "/a-propos/", "x=1", "h", false},
    {"https://quorel.example:8080/x", true, "/x", "", "quorel.example:8080", false},
    {"HTTP://h/", true, "/", "", "h", false},
    {"a+b.c-9://h/", true, "/", "", "h", false},
    {"http://h", true, "", "", "h", false},
    {"http://h?q", true, "", "q", "h", false},
    {"http://[::1]:80/p", true, "/p", "", "[::1]:80", false},
    {"http:///x", false, "", "", "", false},  // empty authority
    {"http://", false, "", "", "", false},
    {"http://?x", false, "", "", "", false},
    {"http:/x", false, "", "", "", false},
    {"http:x", false, "", "", "", false},
    {"1http://h/", false, "", "", "", false},
    {"-x://h/", false, "", "", "", false},
    {"quorel.example:80", false, "", "", "", false},  // authority form
    {"a-propos", false, "", "", "", false},
    {"?x", false, "", "", "", false},
    {"*x", false, "", "", "", false},
    {"**", false, "", "", "", false},
    {"", false, "", "", "", false},
};

// The accepted forms are a path, an absolute URL and a lone asterisk. A bare host with port is
// refused, and so is an asterisk with anything behind it.
TEST(TargetForms, SplitsTheThreeFormsAndNothingElse) {
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(c.target);
        TargetParts parts;
        parts.path = "stale";
        ASSERT_EQ(splitTarget(c.target, parts), c.ok);
        // Nothing is promised here about the contents of parts after a refusal.
        if (!c.ok) continue;
        EXPECT_EQ(parts.path, c.path);
        EXPECT_EQ(parts.query, c.query);
        EXPECT_EQ(parts.authority, c.authority);
        EXPECT_EQ(parts.asterisk, c.asterisk);
    }
}

TEST(TargetForms, BadEscapesAreRefused) {
    // Two hexadecimal digits must follow each percent sign. In "/a%%41" the first one is followed
    // by "%4", so the valid escape behind it does not help. The sign in "/%-1" and the blank in
    // "/%4 " would get past a lenient number parser.
    for (std::string_view bad :
         {"%", "/a%", "/a%4", "/%zz", "/%g0", "/%0g", "/a%%41", "/%-1", "/%\xC3\xA9", "/%4 "}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(hasValidEscapes(bad));
        std::string out;
        // Both functions must refuse the same inputs. What decodePath leaves in out on failure is
        // not checked.
        EXPECT_FALSE(decodePath(bad, out));
    }
    // Digits of either case count, even mixed as in "%aF", and an escaped NUL is well formed. Text
    // without escapes, including none at all, is valid too.
    for (std::string_view good : {"", "/", "/%41", "/%aF%Fa", "/100%25", "%00"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(hasValidEscapes(good));
    }
}

TEST(TargetForms, DecodingKeepsPlusAndNulAndReplacesTheOutput) {
    std::string out = "previous";
    ASSERT_TRUE(decodePath("/a+b%00c", out));
    // The length is given because the text holds a NUL; built from the literal alone, the expected
    // string would end after "/a+b".
    EXPECT_EQ(out, std::string("/a+b\0c", 6));
    // An empty path is a success that empties the output, so the text of the previous call must
    // not remain.
    ASSERT_TRUE(decodePath("", out));
    EXPECT_EQ(out, "");
}

TEST(TargetForms, StandardEncodingAppendsWithUpperCaseEscapes) {
    // The row of raw bytes passes its length of 3, since it begins with a NUL and would otherwise
    // count as empty.
    struct {
        std::string_view bytes;
        std::string_view encoded;
    } cases[] = {
        {"", ""},
        {"/-._~$&+,:;=@azAZ09", "/-._~$&+,:;=@azAZ09"},
        {"a b?c#d", "a%20b%3Fc%23d"},
        {"%", "%25"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {std::string_view("\x00\x7f\xff", 3), "%00%7F%FF"},
        {"(x)!'*\"<>\\^`{|}[]", "%28x%29%21%27%2A%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
    };
    for (const auto& c : cases) {
        // Unlike decodePath, the encoder appends: what the caller has already written must stay in
        // front.
        std::string out = "kept|";
        appendStandardEncoding(out, c.bytes);
        EXPECT_EQ(out, "kept|" + std::string(c.encoded));
    }
}

// A plus means a blank in a query but stays a plus in a path, so the two decoders are not
// interchangeable. An escaped plus, "a%2Bb", must come out as "a+b", which rules out turning
// pluses into blanks after the escapes are decoded.
TEST(TargetForms, QueryComponentsReadPlusAsBlank) {
    struct {
        std::string_view in;
        bool ok;
        std::string_view out;
    } cases[] = {
        {"", true, ""},
        {"pretty", true, "pretty"},
        {"a+b", true, "a b"},
        {"a%2Bb", true, "a+b"},
        {"caf%c3%A9", true, "caf\xC3\xA9"},
        {"++", true, "  "},
        {"%zz", false, ""},
        {"a%", false, ""},
        {"a%2", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string out = "previous";
        ASSERT_EQ(decodeQueryComponent(c.in, out), c.ok);
        // On failure the output is left unchecked, so callers should not rely on its contents.
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        }
    }
}

}  // namespace
}  // namespace ruelle::http
