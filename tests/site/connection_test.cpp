// Persistent connections: several requests on one connection, pipelined
// requests answered in order, and when the server closes; plus the
// transport's own answers that never reach a route.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_site.hpp"
#include "ruelle/http/limits.hpp"
#include "site_server.hpp"

namespace site {
namespace {

// Checks how the server answers on, keeps open and closes a connection, by sending request texts
// through a Client and comparing the replies. mixedSteps() supplies one list that is played twice:
// once waiting for each reply, once with everything sent before the first read. Replies must be
// read in the order of the requests, and a HEAD reply must be announced to the reader because it
// has no body. The later tests cover closing, both loopback addresses and answers given without a
// route.
const std::string kGeneralCss(stylesheet("/static/general.css").body);

// contentType is only a view, so a step must name text that outlives it, as the constants used
// below do.
struct Step {
    std::string request;
    int status;
    std::string body;
    std::string_view contentType;
};

// A value whose reply text does not fit the reply buffer.
const std::string kLongValue(ruelle::http::kReplyBufferBytes + 1000, 'x');

// Replies with and without a body alternate, so a wrongly framed one shows up in the step behind
// it. If the server left the POST's "hello" unread, it would become the start of the next request
// line. The long article is 9 characters of "Article: " plus the value, 1009 more than the reply
// buffer holds.
std::vector<Step> mixedSteps() {
    return {
        {request("GET", "/"), 200, pageText(kHomePath), kHtml},
        {request("GET", "/v1"), 200, listingCompact(), kJson},
        {request("HEAD", "/a-propos"), 405, "", ""},
        {request("GET", "/static/index.css"), 200, "", kCss},
        {request("GET", "/inconnu"), 404, kNotFound, kJson},
        {request("OPTIONS", "/v1"), 204, "", ""},
        {request("POST", "/a-propos", "Content-Length: 5\r\n") + "hello", 405, kMethodNotAllowed,
         kJson},
        {request("GET", "/actualite/" + kLongValue), 200, "Article: " + kLongValue, kPlainText},
        {request("GET", "/static/general.css"), 200, kGeneralCss, kCss},
        {request("GET", "/v1?pretty"), 200, listingIndented(), kJson},
    };
}

using KeepAlive = SiteTest;

TEST_F(KeepAlive, RequestsOneAfterAnother) {
    Client conn(kPort);
    ASSERT_TRUE(conn.connected()) << conn.error();
    int n = 0;
    for (const Step& s : mixedSteps()) {
        SCOPED_TRACE("request " + std::to_string(++n));
        ASSERT_TRUE(conn.send(s.request));
        // A HEAD reply may state a length but carries no body; without the flag the reader could
        // take the next reply's bytes for it.
        Reply r = conn.readReply(s.request.starts_with("HEAD "));
        // Asserted, not just expected: after one bad reply the position in the stream is unknown
        // and later failures would mean nothing.
        ASSERT_TRUE(replyIs(r, s.status, s.body, s.contentType));
        EXPECT_EQ(r.count("Connection"), 0u) << "an HTTP/1.1 connection stays open unasked";
    }
    EXPECT_TRUE(conn.silentFor(std::chrono::milliseconds(100)));
}

TEST_F(KeepAlive, PipelinedRequestsAnsweredInOrder) {
    std::vector<Step> steps = mixedSteps();
    std::string all;
    // One text holds all requests, the POST body included, so the server has to find each
    // request's end and keep what follows for the next.
    for (const Step& s : steps) all += s.request;
    Client conn(kPort);
    ASSERT_TRUE(conn.send(all));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("reply " + std::to_string(i + 1));
        Reply r = conn.readReply(steps[i].request.starts_with("HEAD "));
        ASSERT_TRUE(replyIs(r, steps[i].status, steps[i].body, steps[i].contentType));
    }
    EXPECT_EQ(conn.unread(), "") << "more replies than requests";
}

TEST_F(KeepAlive, ManyPipelinedRequests) {
    constexpr int kCount = 200;
    std::string all;
    // Each request carries its own number, so a swapped, lost or repeated reply is noticed: reply
    // 57 has to read "Article: 57".
    for (int i = 0; i < kCount; ++i) all += request("GET", "/actualite/" + std::to_string(i));
    Client conn(kPort);
    ASSERT_TRUE(conn.send(all));
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(replyIs(conn.readReply(), 200, "Article: " + std::to_string(i), kPlainText))
            << "reply " << i;
    }
}

// The request is still answered in full; the reply announces the close, and only then does the
// connection end.
TEST_F(KeepAlive, ClientAsksToClose) {
    Client conn(kPort);
    ASSERT_TRUE(conn.send(request("GET", "/v1", "Connection: close\r\n")));
    Reply r = conn.readReply();
    ASSERT_TRUE(replyIs(r, 200, listingCompact(), kJson));
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_TRUE(conn.closedByPeer());
}

// The default is the reverse of HTTP/1.1: without "Connection: keep-alive" the server closes after
// one reply. The requests are written out by hand, as HTTP/1.0 needs no Host line.
TEST_F(KeepAlive, Http10ClosesUnlessAskedToKeepAlive) {
    {
        Client conn(kPort);
        ASSERT_TRUE(conn.send("GET /v1 HTTP/1.0\r\n\r\n"));
        ASSERT_TRUE(replyIs(conn.readReply(), 200, listingCompact(), kJson));
        EXPECT_TRUE(conn.closedByPeer());
    }
    Client conn(kPort);
    ASSERT_TRUE(conn.send("GET /v1 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    Reply r = conn.readReply();
    ASSERT_TRUE(replyIs(r, 200, listingCompact(), kJson));
    EXPECT_EQ(r.header("Connection"), "keep-alive");
    ASSERT_TRUE(conn.send("GET /static/general.css HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    EXPECT_TRUE(replyIs(conn.readReply(), 200, kGeneralCss, kCss));
    // A text too long for a length can only be ended by closing.
    std::string value(ruelle::http::kReplyBufferBytes, 'v');
    // With "Article: " in front, the text is 9 characters longer than the reply buffer. HTTP/1.0
    // has no chunked coding to carry a body of unstated length, so the server must refuse the
    // keep-alive that it granted twice above.
    ASSERT_TRUE(
        conn.send("GET /actualite/" + value + " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    r = conn.readReply();
    ASSERT_TRUE(replyIs(r, 200, "Article: " + value, kPlainText));
    EXPECT_EQ(r.framing, Framing::UntilClose);
    EXPECT_EQ(r.header("Connection"), "close");
}

// The server sets no idle limit: a quiet connection is still served.
TEST_F(KeepAlive, QuietConnectionStaysOpen) {
    Client conn(kPort);
    ASSERT_TRUE(conn.send(request("GET", "/static/general.css")));
    ASSERT_TRUE(replyIs(conn.readReply(), 200, kGeneralCss, kCss));
    EXPECT_TRUE(conn.silentFor(std::chrono::milliseconds(2500)));
    // Sent on the same connection after the pause, which proves that it is still served and not
    // merely left open.
    ASSERT_TRUE(conn.send(request("GET", "/static/general.css")));
    EXPECT_TRUE(replyIs(conn.readReply(), 200, kGeneralCss, kCss));
}

TEST_F(KeepAlive, RequestInSmallPieces) {
    Client conn(kPort);
    // The request line, the headers and the closing blank line can each arrive cut anywhere, so
    // the server has to keep a partial request between reads.
    ASSERT_TRUE(conn.send(request("GET", "/a-propos"), wire::Feed::ByteByByte));
    EXPECT_TRUE(replyIs(conn.readReply(), 200, pageText("/a-propos"), kHtml));
}

using Addresses = SiteTest;

// The server listens on IPv6 and IPv4 at once: the same page over either
// loopback address.
TEST_F(Addresses, ServedOverIpv4AndIpv6) {
    // A failed ASSERT inside the lambda leaves only the lambda, so the other address is still
    // tried.
    auto pageOver = [](wire::Loopback address) {
        SCOPED_TRACE(address == wire::Loopback::V6 ? "::1" : "127.0.0.1");
        Client conn(kPort, address);
        ASSERT_TRUE(conn.connected()) << conn.error();
        ASSERT_TRUE(conn.send(request("GET", "/a-propos")));
        EXPECT_TRUE(replyIs(conn.readReply(), 200, pageText("/a-propos"), kHtml));
    };
    // IPv4 comes first so that it is checked even on a host where the test is then skipped.
    pageOver(wire::Loopback::V4);
    if (!hostHasIpv6Loopback()) {
        GTEST_SKIP() << "this host has no IPv6 loopback address (::1): the server was reached "
                        "over 127.0.0.1 only, IPv6 is not tested";
    }
    pageOver(wire::Loopback::V6);
}

using TransportAnswers = SiteTest;

// The asterisk asks about the server as a whole, not a resource: the answer is 200 with a length
// of 0, where OPTIONS on /v1 gives 204. The request that follows shows that the connection stays
// usable.
TEST_F(TransportAnswers, OptionsAsterisk) {
    Client conn(kPort);
    ASSERT_TRUE(conn.send("OPTIONS * HTTP/1.1\r\nHost: localhost:8080\r\n\r\n"));
    Reply r = conn.readReply();
    ASSERT_TRUE(replyIs(r, 200, "", ""));
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_EQ(r.count("Allow"), 0u);
    ASSERT_TRUE(conn.send(request("GET", "/static/general.css")));
    EXPECT_TRUE(replyIs(conn.readReply(), 200, kGeneralCss, kCss));
}

// The only expectation HTTP defines is "100-continue", so any other value is refused with 417 and
// the connection is closed.
TEST_F(TransportAnswers, UnsupportedExpectation) {
    Client conn(kPort);
    ASSERT_TRUE(conn.send(request("GET", "/v1", "Expect: tea\r\n")));
    Reply r = conn.readReply();
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.status, 417);
    EXPECT_TRUE(conn.closedByPeer());
}

// A client that expects "100 Continue" before it sends its body gets it, or
// the final reply at once; it is never left waiting.
TEST_F(TransportAnswers, ContinueExpectationIsAnswered) {
    Client conn(kPort);
    conn.setWait(std::chrono::milliseconds(3000));
    // The headers announce 5 body bytes that are held back for now, as a client waiting for
    // permission would do.
    ASSERT_TRUE(
        conn.send(request("POST", "/a-propos", "Content-Length: 5\r\nExpect: 100-continue\r\n")));
    Reply r = conn.readReply();
    ASSERT_EQ(r.failure, "") << "neither 100 Continue nor a final reply";
    // Both courses are allowed. After a 100 the body is sent and a second reply is read; otherwise
    // the first reply is already the final one. Either way the result must be the route's 405.
    if (r.status == 100) {
        ASSERT_TRUE(conn.send("hello"));
        r = conn.readReply();
    }
    EXPECT_TRUE(replyIs(r, 405, kMethodNotAllowed, kJson));
}

TEST_F(TransportAnswers, MalformedRequestLine) {
    // In turn: no HTTP version, two spaces after the method, and a header line without a colon.
    // The loop variable hides the request() helper, so these texts go out as they stand.
    for (const char* request : {"GET /v1\r\n\r\n", "GET  /v1 HTTP/1.1\r\nHost: x\r\n\r\n",
                                "GET /v1 HTTP/1.1\r\nHost x\r\n\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(request)));
        // Each text needs a new connection, because the server closes after a 400: it cannot tell
        // where the next request would begin.
        Client conn(kPort);
        ASSERT_TRUE(conn.send(request));
        Reply r = conn.readReply();
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.header("Connection"), "close");
        EXPECT_EQ(r.count("Date"), 0u);
        EXPECT_TRUE(conn.closedByPeer());
    }
}

}  // namespace
}  // namespace site
