// The article and organisation placeholders: which value a request path
// gives, the exact text, its framing for short and long values, and the
// requests that never reach them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "expected_site.hpp"
#include "ruelle/http/limits.hpp"
#include "site_server.hpp"

namespace site {
namespace {

// Both `path` and `value` are std::string and not C strings, because a value may hold a NUL byte:
// NulByteDecoded expects the one byte that %00 stands for, which a C string would cut down to
// nothing.
struct ValueCase {
    const char* name;
    std::string path;   // as sent
    std::string value;  // what the reply names
};

// Test parameters show as their case name.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class ArticleValue : public SiteTest, public testing::WithParamInterface<ValueCase> {};

TEST_P(ArticleValue, NamedInTheReply) {
    const ValueCase& c = GetParam();
    Reply r = fetch(c.path);
    ASSERT_TRUE(replyIs(r, 200, "Article: " + c.value, kPlainText));
    // 9 is the size of "Article: ", and size() counts bytes, not letters: café is five bytes in
    // UTF-8, so its reply has a Content-Length of 14.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(9 + c.value.size()));
}

// The rows fit one rule. When encoding the decoded path again gives the bytes that were sent, the
// value is decoded and has lost one trailing slash: caf%C3%A9 gives café. Otherwise it stays as
// sent, trailing slash included: %2F decodes to a plain slash, which is encoded as itself, so
// a%2Fb/ comes back unchanged. Parentheses, apostrophe, "!" and "*" are sent raw here but would be
// encoded, which puts them in the second group; "$", "~" and "+" are encoded as themselves.
const ValueCase kArticles[] = {
    {"Plain", "/actualite/x", "x"},
    {"SlashesBelong", "/actualite/a/b", "a/b"},
    {"OneTrailingSlashTrimmed", "/actualite/x/", "x"},
    {"OnlyOneSlashTrimmed", "/actualite/x//", "x/"},
    {"SlashAlone", "/actualite///", "/"},
    {"Decoded", "/actualite/caf%C3%A9", "café"},
    {"DecodedBlank", "/actualite/a%20b", "a b"},
    {"DecodedMarkupNotEscaped", "/actualite/%3Cb%3E", "<b>"},
    {"PercentSNotAForm", "/actualite/%25s", "%s"},
    {"EscapedQuestionMarkIsNoQuery", "/actualite/a%3Fb", "a?b"},
    {"PlusStaysPlus", "/actualite/a+b", "a+b"},
    {"LowerCaseEscapesAsSent", "/actualite/caf%c3%a9", "caf%c3%a9"},
    {"EscapedLetterAsSent", "/actualite/%41", "%41"},
    {"EscapedSlashAsSent", "/actualite/a%2Fb", "a%2Fb"},
    {"AsSentKeepsTrailingSlash", "/actualite/a%2Fb/", "a%2Fb/"},
    {"AsSentKeepsOtherEscapes", "/actualite/a%2Fb%20c", "a%2Fb%20c"},
    {"ParenthesesAsSent", "/actualite/(x)/", "(x)/"},
    {"RawUtf8AsSent", "/actualite/caf\xc3\xa9/", "caf\xc3\xa9/"},
    {"QueryNotPartOfValue", "/actualite/x?y=1", "x"},
    {"QueryChangesNothing", "/actualite/x?pretty", "x"},
    {"DotSegmentsKept", "/actualite/../a-propos", "../a-propos"},
    {"ApostropheAsSent", "/actualite/it's/", "it's/"},
    {"ExclamationAsSent", "/actualite/wow!/", "wow!/"},
    {"StarAsSent", "/actualite/a*b/", "a*b/"},
    {"DollarKeptByTheEncoding", "/actualite/a$b/", "a$b"},
    {"TildeKeptByTheEncoding", "/actualite/~/", "~"},
    {"EscapedPlusAsSent", "/actualite/%2B", "%2B"},
    {"EscapedTildeAsSent", "/actualite/%7E", "%7E"},
    {"LowerCaseEscapedQuestionMarkAsSent", "/actualite/%3f/", "%3f/"},
    {"NulByteDecoded", "/actualite/%00", std::string(1, '\0')},
    {"LineFeedSentAsIs", "/actualite/a%0Ab", "a\nb"},
    {"InvalidUtf8SentAsIs", "/actualite/%FF", "\xff"},
};
// The row name becomes the last part of the test name, so it must be unique in the table and made
// of letters, digits and underscores, or GoogleTest refuses it.
INSTANTIATE_TEST_SUITE_P(Placeholder, ArticleValue, testing::ValuesIn(kArticles),
                         [](const auto& info) { return std::string(info.param.name); });

// A class of its own and not an alias of ArticleValue: GoogleTest ties parameter rows to the
// fixture class, so kOrganismes would otherwise run through the article test too.
class OrganismeValue : public SiteTest, public testing::WithParamInterface<ValueCase> {};

TEST_P(OrganismeValue, NamedInTheReply) {
    const ValueCase& c = GetParam();
    Reply r = fetch(c.path);
    ASSERT_TRUE(replyIs(r, 200, "Organisme: " + c.value, kPlainText));
    // "Organisme: " takes 11 bytes, so a/b/c gives 16.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(11 + c.value.size()));
}

const ValueCase kOrganismes[] = {
    {"Plain", "/vie-etudiante/x", "x"},
    {"SlashesBelong", "/vie-etudiante/a/b/c", "a/b/c"},
    {"OneTrailingSlashTrimmed", "/vie-etudiante/x/", "x"},
    {"Decoded", "/vie-etudiante/caf%C3%A9", "café"},
    {"EscapedSlashAsSent", "/vie-etudiante/a%2Fb/", "a%2Fb/"},
};
INSTANTIATE_TEST_SUITE_P(Placeholder, OrganismeValue, testing::ValuesIn(kOrganismes),
                         [](const auto& info) { return std::string(info.param.name); });

using PlaceholderReply = SiteTest;

TEST_F(PlaceholderReply, CarriesOnlyItsTypeDateAndLength) {
    Reply r = fetch("/actualite/x");
    ASSERT_TRUE(replyIs(r, 200, "Article: x", kPlainText));
    EXPECT_EQ(r.header("Content-Length"), "10");
    ASSERT_EQ(r.count("Date"), 1u);
    EXPECT_TRUE(isCurrentDate(*r.header("Date")));
    // A set makes the comparison independent of header order, and a header newly added to the
    // reply fails it without being named here.
    std::set<std::string> names;
    for (const auto& [name, value] : r.headers) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"Content-Type", "Content-Length", "Date"}));

    Reply o = fetch("/vie-etudiante/x");
    ASSERT_TRUE(replyIs(o, 200, "Organisme: x", kPlainText));
    EXPECT_EQ(o.header("Content-Length"), "12");
}

// The placeholder path must match as the routing path has it.
TEST_F(PlaceholderReply, FixedPartMustMatch) {
    // %61 is an escaped "a" that stays as sent, so it does not match the literal part.
    // /actualite// loses one slash and leaves an empty value, which matches no route.
    for (const char* path : {"/Actualite/x", "/%61ctualite/x", "/actualite//", "/vie-etudiante//",
                             "/Vie-etudiante/x"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(replyIs(fetch(path), 404, kNotFound, kJson));
    }
}

// Malformed targets never reach a handler: the transport refuses them
// itself, without a Date, and closes the connection.
TEST_F(PlaceholderReply, MalformedTargetsRefusedByTheTransport) {
    // %zz is not hexadecimal and the next two escapes are cut short; the last two paths hold raw
    // control bytes. Their literals are split because a hex escape takes in the hex digits that
    // follow: "\x01b" would be the single byte 0x1b.
    for (const char* path : {"/actualite/%zz", "/actualite/x%", "/actualite/x%4",
                             "/actualite/a\x01"
                             "b",
                             "/actualite/a\x7f"
                             "b"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(path)));
        Client conn(kPort);
        ASSERT_TRUE(conn.send(request("GET", path)));
        Reply r = conn.readReply();
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.count("Date"), 0u);
        EXPECT_EQ(r.header("Connection"), "close");
        EXPECT_EQ(r.body.find("Article"), std::string::npos);
        EXPECT_TRUE(conn.closedByPeer());
    }
}

// A text of up to 2,048 bytes goes out with a length; one byte more is sent
// in chunks over HTTP/1.1, and over HTTP/1.0 without a length, the end of
// the connection ending it.
struct LengthCase {
    const char* name;
    const char* prefixPath;
    std::string_view prefixText;
    // Size of the value alone; the reply text is longer by the size of `prefixText`.
    std::size_t valueBytes;
    bool http10;
    Framing framing;
};

// Test parameters show as their case name.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class LongValue : public SiteTest, public testing::WithParamInterface<LengthCase> {};

TEST_P(LongValue, Framing) {
    const LengthCase& c = GetParam();
    // This letter needs no escaping, so the value has the same size in the request and in the
    // reply.
    std::string value(c.valueBytes, 'v');
    std::string text = std::string(c.prefixText) + value;
    std::string target = c.prefixPath + value;
    Client conn(kPort);
    ASSERT_TRUE(
        conn.send(c.http10 ? "GET " + target + " HTTP/1.0\r\n\r\n" : request("GET", target)));
    Reply r = conn.readReply();
    ASSERT_TRUE(replyIs(r, 200, text, kPlainText));
    EXPECT_EQ(r.framing, c.framing);
    // A Content-Length next to chunks, or a Transfer-Encoding on a reply that ends with the
    // connection, would contradict the framing, so the headers are checked against it.
    if (c.framing == Framing::Length) {
        EXPECT_EQ(r.header("Content-Length"), std::to_string(text.size()));
    } else {
        EXPECT_EQ(r.count("Content-Length"), 0u);
    }
    if (c.framing == Framing::UntilClose) {
        EXPECT_EQ(r.count("Transfer-Encoding"), 0u);
    }
    // Over HTTP/1.0 the close is expected with a length as well as without one.
    if (c.http10) {
        EXPECT_TRUE(conn.closedByPeer());
    }
    if (c.framing == Framing::Chunked) {
        // The connection carries on after a chunked reply.
        ASSERT_TRUE(conn.send(request("GET", "/actualite/next")));
        EXPECT_TRUE(replyIs(conn.readReply(), 200, "Article: next", kPlainText));
    }
}

// Taken from the server's own limits, so that the rows stay on the boundary when a limit changes.
// With a buffer of 2,048 bytes, 2,039 letters after "Article: " fill it and 2,040 are one too
// many; after "Organisme: " the sizes are 2,037 and 2,038.
constexpr std::size_t kReplyBuffer = ruelle::http::kReplyBufferBytes;
// ArticleNearHeadLimit stays 200 bytes below this, to leave room for the rest of the request line
// and the headers.
constexpr std::size_t kHeadLimit = ruelle::http::kMaxHeadBytes;
constexpr std::string_view kArticle = "Article: ";
constexpr std::string_view kOrganisme = "Organisme: ";

// Reply texts that fill the reply buffer, and one byte more.
const LengthCase kLengths[] = {
    {"ArticleFillsTheBuffer", "/actualite/", kArticle, kReplyBuffer - kArticle.size(), false,
     Framing::Length},
    {"ArticleOneByteOver", "/actualite/", kArticle, kReplyBuffer - kArticle.size() + 1, false,
     Framing::Chunked},
    {"OrganismeFillsTheBuffer", "/vie-etudiante/", kOrganisme, kReplyBuffer - kOrganisme.size(),
     false, Framing::Length},
    {"OrganismeOneByteOver", "/vie-etudiante/", kOrganisme, kReplyBuffer - kOrganisme.size() + 1,
     false, Framing::Chunked},
    {"ArticleFillsTheBufferHttp10", "/actualite/", kArticle, kReplyBuffer - kArticle.size(), true,
     Framing::Length},
    {"ArticleOneByteOverHttp10", "/actualite/", kArticle, kReplyBuffer - kArticle.size() + 1, true,
     Framing::UntilClose},
    {"ArticleNearHeadLimit", "/actualite/", kArticle, kHeadLimit - 200, false, Framing::Chunked},
};
INSTANTIATE_TEST_SUITE_P(Placeholder, LongValue, testing::ValuesIn(kLengths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaceholderReply, HeadOverTheLimitRefused) {
    // The value alone is 100 bytes over the limit, so the size of the rest of the head does not
    // matter.
    std::string value(kHeadLimit + 100, 'v');
    Client conn(kPort);
    ASSERT_TRUE(conn.send(request("GET", "/actualite/" + value)));
    Reply r = conn.readReply();
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.status, 431);
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_EQ(r.count("Date"), 0u);
    EXPECT_TRUE(conn.closedByPeer());
}

}  // namespace
}  // namespace site
