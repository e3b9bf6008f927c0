// Raw requests against a live server, each sent whole and then one byte per
// send: a malformed or unsupported request gets the transport's own refusal
// and the connection ends; anything else is served and, over HTTP/1.1, the
// connection carries on. The offending part of a malformed request carries
// the probe word, which a refusal must never echo.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ruelle/http/limits.hpp"
#include "support/checks.hpp"
#include "support/client.hpp"
#include "support/requests.hpp"
#include "test_server.hpp"

namespace ruelle::net::testing {
namespace {

using namespace std::string_literals;

// Besides the fate of the connection, each value fixes which headers checkCase() demands: Refused
// the form of the transport's own refusal, StaysOpen no Connection header, Closes "Connection:
// close". The last two also want exactly one Date.
enum class After { Refused, StaysOpen, Closes };

struct RequestCase {
    const char* name;
    std::string request;
    int status;
    After after;
    // Since empty means unchecked, a row cannot demand an empty body this way.
    std::string body = {};  // checked for served requests when not empty
};

// The default of 400 stands for malformed input; rows for an unsupported version, transfer coding
// or expectation pass 505, 501 or 417.
RequestCase refused(const char* name, std::string request, int status = 400) {
    return {name, std::move(request), status, After::Refused};
}

// The default body is what GET /small answers; rows that post to /sink pass "sunk" instead.
RequestCase served(const char* name, std::string request, std::string body = "small") {
    return {name, std::move(request), 200, After::StaysOpen, std::move(body)};
}

// For HTTP/1.0 requests without keep-alive, which are answered normally but end the connection.
RequestCase servedThenClosed(const char* name, std::string request, std::string body = "small") {
    return {name, std::move(request), 200, After::Closes, std::move(body)};
}

// GET /small with the given header lines (each ended by CRLF) after Host.
std::string small(std::string_view extra) { return get("/small", extra); }

// POST /sink with the given header lines and body.
std::string sink(std::string_view headers, std::string_view body) {
    // Adds no framing header of its own, so a row can pair any headers with any body, including
    // ones that contradict each other or a body that is left out.
    return "POST /sink HTTP/1.1\r\nHost: test\r\n" + std::string(headers) + "\r\n" +
           std::string(body);
}

// Runs one row on a fresh connection. An ASSERT that fails here returns from this function only,
// so checkTable() goes on with the next row.
void checkCase(const RequestCase& c, Feed feed) {
    Client client(TestServer::get().port());
    ASSERT_TRUE(client.connected()) << client.error();
    // A refused request may be cut short by the server: the outcome counts.
    client.send(c.request, feed);
    Reply reply = client.readReply();
    ASSERT_TRUE(reply.ok()) << reply.failure;
    // Fatal, because the checks below assume the kind of reply that the status announces; the body
    // is printed as it may hold the reason for a refusal.
    ASSERT_EQ(reply.status, c.status) << reply.body;
    switch (c.after) {
        case After::Refused:
            expectRefusal(reply, c.status);
            EXPECT_TRUE(client.closedByPeer()) << client.error();
            return;
        case After::StaysOpen:
            expectOneDate(reply);
            if (!c.body.empty()) {
                EXPECT_EQ(reply.body, c.body);
            }
            // Persistence is the default in HTTP/1.1, so the reply is expected not to mention it.
            EXPECT_EQ(reply.count("Connection"), 0u);
            expectStillUsable(client);
            return;
        case After::Closes:
            expectOneDate(reply);
            if (!c.body.empty()) {
                EXPECT_EQ(reply.body, c.body);
            }
            EXPECT_EQ(reply.header("Connection"), "close");
            EXPECT_TRUE(client.closedByPeer()) << client.error();
            return;
    }
}

// Runs the whole table once per feed. The expectations are the same for both, so an outcome that
// depends on where the reads happen to split the request shows up as a failure in one of them.
void checkTable(const std::vector<RequestCase>& cases) {
    for (Feed feed : {Feed::Whole, Feed::ByteByByte}) {
        for (const RequestCase& c : cases) {
            // Names both the row and the feed, since the same row runs twice.
            SCOPED_TRACE(std::string(c.name) + ", sent " + feedName(feed));
            checkCase(c, feed);
        }
    }
}

// Separators are single blanks, and a version that is badly written gets 400 while a well-formed
// but unsupported one, such as HTTP/1.2, gets 505. The NUL row needs the s suffix on its literal:
// without it the conversion from a C string would stop at the NUL and send a cut request.
TEST(RequestOutcome, RequestLineMustBeMethodBlankTargetBlankVersion) {
    checkTable({
        served("well formed", small("")),
        refused("two blanks after the method", "GET  /xyzzy HTTP/1.1\r\nHost: test\r\n\r\n"),
        refused("two blanks before the version", "GET /xyzzy  HTTP/1.1\r\nHost: test\r\n\r\n"),
        refused("leading blank", " GET /xyzzy HTTP/1.1\r\nHost: test\r\n\r\n"),
        refused("trailing blank", "GET /xyzzy HTTP/1.1 \r\nHost: test\r\n\r\n"),
        refused("tab after the method", "GET\t/xyzzy HTTP/1.1\r\nHost: test\r\n\r\n"),
        refused("tab before the version", "GET /xyzzy\tHTTP/1.1\r\nHost: test\r\n\r\n"),
        refused("missing version", "GET /xyzzy\r\nHost: test\r\n\r\n"),
        refused("blank but no version", "GET /xyzzy \r\nHost: test\r\n\r\n"),
        refused("version 0.9 style, without a version", "GET /\r\n\r\n"),
        refused("lower-case version", "GET /xyzzy http/1.1\r\nHost: test\r\n\r\n"),
        refused("version with two minor digits", "GET /xyzzy HTTP/1.10\r\nHost: test\r\n\r\n"),
        refused("version without a minor", "GET /xyzzy HTTP/1\r\nHost: test\r\n\r\n"),
        refused("HTTP/2.0", "GET /xyzzy HTTP/2.0\r\nHost: test\r\n\r\n", 505),
        refused("HTTP/0.9", "GET /xyzzy HTTP/0.9\r\nHost: test\r\n\r\n", 505),
        refused("HTTP/1.2", "GET /xyzzy HTTP/1.2\r\nHost: test\r\n\r\n", 505),
        refused("non-token method", "GE(xyzzy) /small HTTP/1.1\r\nHost: test\r\n\r\n"),
        refused("method with a slash", "GET/xyzzy /small HTTP/1.1\r\nHost: test\r\n\r\n"),
        refused("bare CR in the request line", "GET /xyzzy\r HTTP/1.1\r\nHost: test\r\n\r\n"),
        refused("NUL in the request line", "GET /xyzzy\0 HTTP/1.1\r\nHost: test\r\n\r\n"s),
    });
}

// In "GET /small HTTP/1.1" the path takes the 6 bytes from offset 4, so replace(4, 6, ...) swaps
// the path alone and leaves the rest well formed. Escapes are judged in the path only: "%zz" is
// refused there and served after the question mark. The asterisk is accepted with OPTIONS and
// refused with GET.
TEST(RequestOutcome, TargetMustBeWellFormed) {
    checkTable({
        refused("control byte in the path", small("").replace(4, 6, "/xyzzy\x01")),
        refused("DEL in the path", small("").replace(4, 6, "/xyzzy\x7f")),
        refused("blank in the path", "GET /xy zzy HTTP/1.1\r\nHost: test\r\n\r\n"),
        refused("bad escape in the path", get("/xyzzy%zz")),
        refused("cut escape in the path", get("/xyzzy%4")),
        refused("lone percent at the end of the path", get("/xyzzy%")),
        served("bad escape in the query is left to the layer", get("/small?a=%zz")),
        refused("asterisk with GET", "GET * HTTP/1.1\r\nHost: test\r\n\r\n"),
        {"asterisk with OPTIONS", "OPTIONS * HTTP/1.1\r\nHost: test\r\n\r\n", 200,
         After::StaysOpen},
        refused("relative target", "GET xyzzy HTTP/1.1\r\nHost: test\r\n\r\n"),
        refused("authority form", "CONNECT xyzzy:80 HTTP/1.1\r\nHost: test\r\n\r\n"),
        served("absolute form", get("http://test/small")),
        refused("absolute form with an empty authority", get("http:///xyzzy")),
        refused("absolute form with user info", get("http://xyzzy@test/small")),
    });
}

// The lines under test follow a valid request line and Host, so that a refusal can come only from
// them. A line that starts with a blank or tab would continue the one before it, and is refused
// instead of joined. Blanks around a value, tabs inside it, bytes above ASCII and an empty value
// are all accepted, whereas a blank between the name and the colon is not.
TEST(RequestOutcome, HeaderLinesMustBeWellFormed) {
    checkTable({
        refused("header without colon", small("X-xyzzy probe\r\n")),
        refused("blank before colon", small("X-xyzzy : 1\r\n")),
        refused("tab before colon", small("X-xyzzy\t: 1\r\n")),
        refused("non-token name", small("X-(xyzzy): 1\r\n")),
        refused("non-ASCII name", small("X-xyzzy\xc3\xa9: 1\r\n")),
        refused("empty name", small(": xyzzy\r\n")),
        refused("obs-fold with a blank", small("X-A: 1\r\n xyzzy\r\n")),
        refused("obs-fold with a tab", small("X-A: 1\r\n\txyzzy\r\n")),
        refused("bare CR in a value", small("X-A: xyzzy\rX-B: 2\r\n")),
        refused("CR CR LF", small("X-A: xyzzy\r\r\n")),
        refused("NUL in a value", small("X-A: xy\0zzy\r\n"s)),
        refused("NUL in a name", small("X-xy\0zzy: 1\r\n"s)),
        refused("control byte in a value", small("X-A: xy\x01zzy\r\n")),
        refused("DEL in a value", small("X-A: xy\x7fzzy\r\n")),
        served("value with inner blanks and tabs", small("X-A:  a b\tc  \r\n")),
        served("value with non-ASCII bytes", small("X-A: caf\xc3\xa9\r\n")),
        served("empty value", small("X-A:\r\n")),
    });
}

// small() already sends a Host, so the rows that pass another one make two, and the lower-case row
// shows that names match in any case. Presence is what counts: "Host:" with no value is served,
// while an HTTP/1.1 request without the line is refused and an HTTP/1.0 one is not.
TEST(RequestOutcome, HostIsRequiredOnceOverHttp11) {
    checkTable({
        refused("HTTP/1.1 without Host", "GET /small HTTP/1.1\r\nX-A: xyzzy\r\n\r\n"),
        servedThenClosed("HTTP/1.0 without Host", "GET /small HTTP/1.0\r\n\r\n"),
        refused("two Hosts", small("Host: xyzzy\r\n")),
        refused("two Hosts, other case", small("host: xyzzy\r\n")),
        refused("Host with a blank", "GET /small HTTP/1.1\r\nHost: xy zzy\r\n\r\n"),
        refused("Host with a slash", "GET /small HTTP/1.1\r\nHost: xyzzy/a\r\n\r\n"),
        refused("Host with user info", "GET /small HTTP/1.1\r\nHost: user@xyzzy\r\n\r\n"),
        refused("Host with a quote", "GET /small HTTP/1.1\r\nHost: \"xyzzy\"\r\n\r\n"),
        served("Host with a port", "GET /small HTTP/1.1\r\nHost: test:8080\r\n\r\n"),
        served("Host as an IPv6 literal", "GET /small HTTP/1.1\r\nHost: [::1]:80\r\n\r\n"),
        served("empty Host", "GET /small HTTP/1.1\r\nHost:\r\n\r\n"),
    });
}

// A body whose end could be read in two ways is refused. Repeated lengths are accepted when equal,
// so "5, 5" is served and "5, 6" is not, and a length next to a Transfer-Encoding is refused even
// if both would fit. Codings other than a single chunked get 501, but an empty one is malformed
// and gets 400. The seventeen-digit chunk size is worth only 5: the number of digits is refused,
// not the value, sixteen being what 64 bits can hold.
TEST(RequestOutcome, BodyFramingMustBeUnambiguous) {
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    checkTable({
        served("Content-Length body", sink("Content-Length: 5\r\n", "hello"), "sunk"),
        served("Content-Length list of equal values", sink("Content-Length: 5, 5\r\n", "hello"),
               "sunk"),
        refused("Content-Length with letters", sink("Content-Length: xyzzy\r\n", "")),
        refused("Content-Length with a plus", sink("Content-Length: +5\r\n", "hello")),
        refused("negative Content-Length", sink("Content-Length: -1\r\n", "")),
        refused("hexadecimal Content-Length", sink("Content-Length: 0x5\r\n", "hello")),
        refused("empty Content-Length", sink("Content-Length:\r\n", "")),
        refused("Content-Length that overflows",
                sink("Content-Length: 99999999999999999999999\r\n", "")),
        refused("two different Content-Lengths",
                sink("Content-Length: 5\r\nContent-Length: 6\r\n", "hello")),
        refused("two different values in one Content-Length",
                sink("Content-Length: 5, 6\r\n", "hello")),
        refused("Content-Length with Transfer-Encoding",
                sink("Content-Length: 5\r\n" + chunked, "5\r\nhello\r\n0\r\n\r\n")),
        refused("Transfer-Encoding on HTTP/1.0",
                "POST /sink HTTP/1.0\r\n" + chunked + "\r\n5\r\nhello\r\n0\r\n\r\n"),
        refused("Transfer-Encoding gzip", sink("Transfer-Encoding: gzip\r\n", ""), 501),
        refused("gzip before chunked", sink("Transfer-Encoding: gzip, chunked\r\n", ""), 501),
        refused("chunked twice", sink("Transfer-Encoding: chunked, chunked\r\n", ""), 501),
        refused("empty Transfer-Encoding", sink("Transfer-Encoding:\r\n", "")),
        served("chunked", sink(chunked, "5\r\nhello\r\n0\r\n\r\n"), "sunk"),
        served("chunked in capitals", sink("Transfer-Encoding: CHUNKED\r\n", "0\r\n\r\n"), "sunk"),
        refused("chunk size not hexadecimal", sink(chunked, "xyzzy\r\nhello\r\n0\r\n\r\n")),
        refused("chunk size missing", sink(chunked, "\r\nhello\r\n0\r\n\r\n")),
        refused("chunk size of seventeen digits",
                sink(chunked, "00000000000000005\r\nhello\r\n0\r\n\r\n")),
        refused("chunk data not followed by CRLF", sink(chunked, "5\r\nhelloxyzzy\r\n0\r\n\r\n")),
        refused("bare CR after chunk data", sink(chunked, "5\r\nhello\rxyzzy\r\n0\r\n\r\n")),
        refused("trailer without colon", sink(chunked, "0\r\nX-xyzzy\r\n\r\n")),
        refused("obs-fold in the trailers", sink(chunked, "0\r\nX-A: 1\r\n xyzzy\r\n\r\n")),
    });
}

// An expectation other than 100-continue gets 417, but the last row expects 400: the malformed
// line comes after the Expect line and still wins, so the head has to be checked as a whole before
// the expectation is judged. In the served rows the first reply read must already be the 200,
// which also shows that no interim reply was sent.
TEST(RequestOutcome, OnlyTheContinueExpectationIsMet) {
    checkTable({
        refused("unknown expectation", small("Expect: xyzzy\r\n"), 417),
        refused("continue with another status", small("Expect: 200-ok\r\n"), 417),
        served("100-Continue in mixed case, no body", small("Expect: 100-Continue\r\n")),
        servedThenClosed("100-continue over HTTP/1.0",
                         "GET /small HTTP/1.0\r\nExpect: 100-continue\r\n\r\n"),
        refused("a malformed line is refused before the expectation",
                small("Expect: xyzzy\r\nX-xyzzy probe\r\n")),
    });
}

// "100 Continue" goes out once, and only while an accepted head waits for a
// body that the transport means to read.
TEST(RequestOutcome, ContinueIsSentOnlyWhileTheBodyIsAwaited) {
    const std::string expect = "Expect: 100-continue\r\n";
    // The heads are built with an empty body, so that each block below decides when, and whether,
    // the body follows.
    const std::string lengthHead = sink(expect + "Content-Length: 5\r\n", "");
    const std::string chunkedHead = sink(expect + "Transfer-Encoding: chunked\r\n", "");
    const int port = TestServer::get().port();
    // An interim reply is a bare status line. Requiring no headers also rules out a Date or a
    // Connection header on it.
    auto expectContinue = [](Client& client) {
        Reply interim = client.readReply();
        ASSERT_TRUE(interim.ok()) << interim.failure;
        EXPECT_EQ(interim.statusLine, "HTTP/1.1 100 Continue");
        EXPECT_TRUE(interim.headers.empty());
    };
    // Reads the very next reply, so a stray second "100 Continue" fails the status check here.
    auto expectSunk = [](Client& client) {
        Reply reply = client.readReply();
        ASSERT_TRUE(reply.ok()) << reply.failure;
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "sunk");
    };
    {
        SCOPED_TRACE("the body sent with the head");
        Client client(port);
        // Head and body go in one send, so nothing is left to wait for and the first reply must be
        // the final one.
        ASSERT_TRUE(client.send(lengthHead + "hello")) << client.error();
        expectSunk(client);
        expectStillUsable(client);
    }
    {
        SCOPED_TRACE("the body sent after the interim reply");
        Client client(port);
        // The body is held back until the interim reply has been read; a server that stayed silent
        // here would fail the test at its read instead of being helped along by the body.
        ASSERT_TRUE(client.send(lengthHead)) << client.error();
        expectContinue(client);
        ASSERT_TRUE(client.send("hello")) << client.error();
        expectSunk(client);
        expectStillUsable(client);
    }
    {
        SCOPED_TRACE("a chunked body, one byte per send");
        Client client(port);
        ASSERT_TRUE(client.send(chunkedHead)) << client.error();
        expectContinue(client);
        // The 15 bytes go out in 15 sends, giving the server many chances to find the body still
        // incomplete after it has already sent its interim reply.
        ASSERT_TRUE(client.send("5\r\nhello\r\n0\r\n\r\n", Feed::ByteByByte)) << client.error();
        expectSunk(client);  // one interim reply, not one per read
        expectStillUsable(client);
    }
    {
        SCOPED_TRACE("a malformed body after the interim reply");
        Client client(port);
        ASSERT_TRUE(client.send(chunkedHead)) << client.error();
        expectContinue(client);
        // The result is ignored because the server may close as soon as it has seen the bad size
        // line; the reply decides.
        client.send("xyzzy\r\n");
        Reply reply = client.readReply();
        ASSERT_TRUE(reply.ok()) << reply.failure;
        // Having said "100 Continue" does not bind the server to accept the body: a bad chunk size
        // still gets the ordinary 400 refusal.
        expectRefusal(reply, 400);
        EXPECT_TRUE(client.closedByPeer()) << client.error();
    }
    {
        SCOPED_TRACE("a body too large to be read");
        Client client(port);
        // One byte over the limit is announced and none is sent. The first reply must be the final
        // 200, with no interim reply inviting the body, and the connection has to close because
        // the announced body was never taken off it.
        const std::string tooLarge = std::to_string(http::kMaxBodyBytes + 1);
        ASSERT_TRUE(client.send(sink(expect + "Content-Length: " + tooLarge + "\r\n", "")))
            << client.error();
        Reply reply = client.readReply();
        ASSERT_TRUE(reply.ok()) << reply.failure;
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Connection"), "close");
        EXPECT_TRUE(client.closedByPeer()) << client.error();
    }
    {
        SCOPED_TRACE("HTTP/1.0, which cannot wait for an interim reply");
        Client client(port);
        ASSERT_TRUE(client.send("POST /sink HTTP/1.0\r\n" + expect + "Content-Length: 5\r\n\r\n"))
            << client.error();
        // The silence covers both kinds of reply: no interim one is sent, and the final one does
        // not come before the body. The wait is short because it is spent in full whenever the
        // test passes.
        EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(100)));
        ASSERT_TRUE(client.send("hello")) << client.error();
        // Not followed by a second request, as this HTTP/1.0 request did not ask for keep-alive.
        expectSunk(client);
    }
}

}  // namespace
}  // namespace ruelle::net::testing
