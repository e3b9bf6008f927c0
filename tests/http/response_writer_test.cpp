// Reply framing: Content-Length for a body that fits the reply buffer,
// chunks above it over HTTP/1.1, a body ended by the connection's close over
// HTTP/1.0; no body for HEAD, 204 and 304; one Date header on every reply.
#include "ruelle/http/response_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ruelle/http/limits.hpp"
#include "support/checks.hpp"

namespace ruelle::http {
namespace {

// A reply cut at the end of its head, which the wire tests' parser reads;
// the rest is left as sent, so that the framing bytes themselves are checked.
struct Framed : wire::Reply {
    std::string rest;
};

// The parse runs with toHead set, as if the reply answered a HEAD request, so it stops at the end
// of the head and p.used is the offset of the first byte behind it. Without a whole head the test
// is marked as failed and an empty Framed comes back, so the caller's own expectations then run
// against blank fields.
Framed cut(std::string_view out) {
    Framed f;
    wire::Parsed p = wire::parseReply(out, {.toHead = true});
    if (p.state != wire::Parse::Complete) {
        ADD_FAILURE() << "no whole head: " << p.reply.failure << "\n" << out;
        return f;
    }
    // This fills the inherited part of f alone. The framing bytes are taken from out itself on the
    // next line, since the parser does not interpret them here.
    static_cast<wire::Reply&>(f) = std::move(p.reply);
    f.rest = std::string(out.substr(p.used));
    return f;
}

// Bytes that differ from their neighbours, so that a misplaced piece shows.
std::string bodyOf(std::size_t n, char first = 'a') {
    // The letters repeat after 26 bytes: bodyOf(28) runs from a to z and ends in "ab". Another
    // first letter gives a second body that can be told from the first where the two meet.
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 26);
    return s;
}

// The size is taken as text, so an expected value can be spelled out by hand: chunk("64", b100) is
// "64", a line end, the 100 bytes and a line end.
std::string chunk(std::string_view hexSize, std::string_view data) {
    return std::string(hexSize) + "\r\n" + std::string(data) + "\r\n";
}

// A chunk of `data`, its size in lower-case hexadecimal digits.
std::string chunk(std::string_view data) {
    // A 64-bit size needs at most 16 hexadecimal digits and the closing NUL, so 24 bytes hold it.
    // Empty data would give "0" and two line ends, which is exactly the mark that ends a chunked
    // body.
    char size[24];
    std::snprintf(size, sizeof size, "%zx", data.size());
    return chunk(size, data);
}

// A body longer than the reply buffer, whatever its size.
constexpr std::size_t kLongBody = kReplyBufferBytes + 1000;

// What one run of the writer leaves behind: the raw bytes, and whether the connection has to be
// closed after them. It is distinct from wire::Reply, the parsed form.
struct Reply {
    std::string out;
    bool closeAfter = false;
};

// One reply: begin, optionally a status, the writes in order, finish.
Reply writeReply(Version version, bool isHead, bool keepAlive,
                 const std::vector<std::string>& writes, int status = 0) {
    Reply r;
    // Both strings belong to the caller of the writer, which goes on filling them through later
    // calls, so they are declared before it and outlive it.
    std::string staging;
    ResponseWriter w(r.out, staging);
    w.begin(version, isHead, keepAlive);
    // Status 0 stands for a handler that sets none; the writer then has to come up with 200 by
    // itself.
    if (status != 0) w.writeHeader(status);
    // A write's result tests true on failure. It is expected to test false even where the reply
    // carries no body, so a handler need not treat HEAD or 204 specially.
    for (const std::string& bytes : writes) EXPECT_FALSE(w.write(bytes));
    w.finish();
    // Asked after finish(), when the framing is settled: a long body over HTTP/1.0 turns a
    // requested keep-alive into a close.
    r.closeAfter = w.closeAfter();
    return r;
}

TEST(ResponseWriterTest, LengthUpToTheBufferAndChunksAbove) {
    // The sizes sit around the limit. underBuffer and b100 together make 52 bytes more than the
    // buffer, so the second write is the one that overflows, and the capital letters of b100 show
    // where it starts.
    const std::string atBuffer = bodyOf(kReplyBufferBytes),
                      overBuffer = bodyOf(kReplyBufferBytes + 1),
                      underBuffer = bodyOf(kReplyBufferBytes - 48), b100 = bodyOf(100, 'A');
    struct Case {
        std::string name;
        std::vector<std::string> writes;
        bool chunked;
        std::string rest;  // everything after the head
    };
    // The limit is inclusive: a body of exactly kReplyBufferBytes still gets a length. Above it
    // the chunks follow the writes: the staged bytes leave as one chunk, the write that overflowed
    // as the next, and the zero chunk comes from finish().
    const std::vector<Case> cases = {
        {"nothing written", {}, false, ""},
        {"empty write", {""}, false, ""},
        {"one byte", {"x"}, false, "x"},
        {"exactly the buffer", {atBuffer}, false, atBuffer},
        {"the buffer in two writes",
         {atBuffer.substr(0, 1000), atBuffer.substr(1000)},
         false,
         atBuffer},
        {"one byte over", {overBuffer}, true, chunk(overBuffer) + "0\r\n\r\n"},
        {"over in the second write",
         {atBuffer, "z"},
         true,
         chunk(atBuffer) + chunk("1", "z") + "0\r\n\r\n"},
        {"staged bytes go first",
         {underBuffer, b100},
         true,
         chunk(underBuffer) + chunk("64", b100) + "0\r\n\r\n"},
        // An empty write while streaming must not end the body early.
        {"empty write while streaming",
         {overBuffer, "", "z"},
         true,
         chunk(overBuffer) + chunk("1", "z") + "0\r\n\r\n"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const Reply r = writeReply(Version::Http11, false, true, t.writes);
        const Framed f = cut(r.out);
        EXPECT_EQ(f.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(f.rest, t.rest);
        // The expected length is summed from the writes rather than from the expected rest, so no
        // writes at all must still give a Content-Length of 0.
        std::size_t length = 0;
        for (const std::string& w : t.writes) length += w.size();
        if (t.chunked) {
            EXPECT_EQ(f.count("Content-Length"), 0u);
            EXPECT_EQ(f.header("Transfer-Encoding"), "chunked");
        } else {
            EXPECT_EQ(f.count("Transfer-Encoding"), 0u);
            EXPECT_EQ(f.count("Content-Length"), 1u);
            EXPECT_EQ(f.header("Content-Length"), std::to_string(length));
        }
        // HTTP/1.1 connections persist by default, so staying open needs no header, and a chunked
        // body marks its own end, so it does not force a close either.
        EXPECT_EQ(f.count("Connection"), 0u);
        EXPECT_FALSE(r.closeAfter);
    }
}

TEST(ResponseWriterTest, ConnectionHeaderAndCloseByVersion) {
    const std::string small = bodyOf(10), large = bodyOf(kReplyBufferBytes + 1);
    struct Case {
        std::string name;
        Version version;
        bool keepAlive;
        std::string body;
        std::string connection;  // empty: no Connection header
        // False covers two framings: chunks over HTTP/1.1, and a bare body ended by the close over
        // HTTP/1.0.
        bool withLength;
        bool closeAfter;
    };
    const std::vector<Case> cases = {
        {"1.1 persistent", Version::Http11, true, small, "", true, false},
        {"1.1 closing", Version::Http11, false, small, "close", true, true},
        {"1.1 closing, chunked", Version::Http11, false, large, "close", false, true},
        {"1.0 keep-alive", Version::Http10, true, small, "keep-alive", true, false},
        {"1.0 at the buffer", Version::Http10, true, bodyOf(kReplyBufferBytes), "keep-alive", true,
         false},
        {"1.0 closing", Version::Http10, false, small, "close", true, true},
        // Only the end of the connection can end a body without a length.
        {"1.0 over the buffer", Version::Http10, true, large, "close", false, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const Reply r = writeReply(t.version, false, t.keepAlive, {t.body});
        const Framed f = cut(r.out);
        EXPECT_EQ(f.statusLine, "HTTP/1.1 200 OK") << "the server's own version";
        EXPECT_EQ(f.count("Connection"), t.connection.empty() ? 0u : 1u);
        // header() returns an optional, so an empty expectation has to become "no value" before it
        // can equal a missing header.
        EXPECT_EQ(f.header("Connection"), wire::noneIfEmpty(t.connection));
        EXPECT_EQ(f.count("Content-Length"), t.withLength ? 1u : 0u);
        // Over HTTP/1.0 the bytes behind the head must be the body itself, with or without a
        // length. Stray chunk sizes would show up in this comparison.
        if (t.version == Version::Http10) {
            EXPECT_EQ(f.count("Transfer-Encoding"), 0u) << "HTTP/1.0 has no chunks";
            EXPECT_EQ(f.rest, t.body);
        }
        EXPECT_EQ(r.closeAfter, t.closeAfter);
    }
}

TEST(ResponseWriterTest, NoBodyForHeadAnd204And304) {
    // The first write fits the buffer and the second overflows it, so the body must be held back
    // both while staging and at the point where streaming would begin.
    const std::vector<std::string> writes = {bodyOf(100), bodyOf(kLongBody)};
    struct Case {
        std::string name;
        bool isHead;
        int status;
        std::string statusLine;
        bool noLength;  // statuses that never have a body carry no Content-Length
    };
    const std::vector<Case> cases = {
        {"HEAD", true, 0, "HTTP/1.1 200 OK", false},
        {"HEAD 404", true, 404, "HTTP/1.1 404 Not Found", false},
        {"204", false, 204, "HTTP/1.1 204 No Content", true},
        {"304", false, 304, "HTTP/1.1 304 Not Modified", true},
        {"HEAD 204", true, 204, "HTTP/1.1 204 No Content", true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // HTTP/1.0 is the telling case: a body this long would otherwise cost the connection, but
        // as no bytes of it are sent, keep-alive must survive.
        for (Version version : {Version::Http11, Version::Http10}) {
            const Reply r = writeReply(version, t.isHead, true, writes, t.status);
            const Framed f = cut(r.out);
            EXPECT_EQ(f.statusLine, t.statusLine);
            EXPECT_EQ(f.rest, "") << "no body bytes";
            EXPECT_EQ(f.count("Transfer-Encoding"), 0u);
            // For the plain HEAD rows a Content-Length is neither demanded nor refused here.
            if (t.noLength) {
                EXPECT_EQ(f.count("Content-Length"), 0u);
            }
            EXPECT_EQ(f.count("Date"), 1u);
            EXPECT_FALSE(r.closeAfter) << "nothing was streamed";
        }
    }
}

TEST(ResponseWriterTest, StatusLineAndOneDateHeader) {
    // The time differs from run to run, so the shape alone is checked: day name, two-digit day,
    // month name, year, time and GMT. regex_match has to cover the whole value, so extra text
    // fails.
    const std::regex date(R"([A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT)");
    struct Case {
        int status;
        std::string statusLine;
        std::string body;
    };
    // The 500 row has a long body, so its head goes out with chunked framing. The 299 row keeps
    // the blank after the code although no reason follows it.
    const std::vector<Case> cases = {
        {0, "HTTP/1.1 200 OK", "x"},
        {201, "HTTP/1.1 201 Created", ""},
        {404, "HTTP/1.1 404 Not Found", "x"},
        {405, "HTTP/1.1 405 Method Not Allowed", "x"},
        {500, "HTTP/1.1 500 Internal Server Error", bodyOf(kLongBody)},
        {204, "HTTP/1.1 204 No Content", ""},
        {299, "HTTP/1.1 299 ", "x"},  // no reason known: an empty one
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.statusLine);
        const Framed f = cut(writeReply(Version::Http11, false, true, {t.body}, t.status).out);
        EXPECT_EQ(f.statusLine, t.statusLine);
        ASSERT_EQ(f.count("Date"), 1u);
        EXPECT_TRUE(std::regex_match(f.header("Date").value_or(""), date))
            << f.header("Date").value_or("");
    }
}

TEST(ResponseWriterTest, FirstCommittedStatusStaysAndHeadersGoOutInOrder) {
    std::string out, staging;
    ResponseWriter w(out, staging);
    w.begin(Version::Http11, false, true);
    // begin() commits nothing, so headers and status can still be chosen at this point.
    EXPECT_FALSE(w.headerWritten());
    w.headers().set("Content-Type", "text/css");
    w.headers().add("X-Un", "1");
    w.writeHeader(201);
    // The first call has committed 201; this one must change neither status() nor the status line
    // that is sent.
    w.writeHeader(500);
    EXPECT_TRUE(w.headerWritten());
    EXPECT_EQ(w.status(), 201);
    EXPECT_FALSE(w.write("ab"));
    w.finish();

    const Framed f = cut(out);
    EXPECT_EQ(f.statusLine, "HTTP/1.1 201 Created");
    // The handler's headers are expected first, in the order they were added, ahead of those the
    // writer supplies. The assertion also guards the two index reads below.
    ASSERT_GE(f.headers.size(), 2u);
    // The outer parentheses keep the commas inside the braces and template arguments from
    // splitting the macro's arguments.
    EXPECT_EQ(f.headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/css"}));
    EXPECT_EQ(f.headers[1], (std::pair<std::string, std::string>{"X-Un", "1"}));
    EXPECT_EQ(f.rest, "ab");
}

TEST(ResponseWriterTest, FramingHeadersAreTheTransportsOwn) {
    // A handler's Content-Length, Transfer-Encoding or Connection would
    // contradict the framing that the transport chooses.
    for (std::size_t size : {std::size_t{5}, kLongBody}) {
        SCOPED_TRACE(size);
        std::string out, staging;
        ResponseWriter w(out, staging);
        w.begin(Version::Http11, false, false);
        // 99 matches neither body size, and the keep-alive set below contradicts the false passed
        // to begin(), so any handler value that slipped through would be noticed.
        w.headers().set("Content-Length", "99");
        w.headers().set("Transfer-Encoding", "gzip");
        w.headers().set("Connection", "keep-alive");
        EXPECT_FALSE(w.write(bodyOf(size)));
        w.finish();
        const Framed f = cut(out);
        // A count of one shows that the handler's value was replaced, not sent beside the writer's
        // own.
        EXPECT_EQ(f.count("Connection"), 1u);
        EXPECT_EQ(f.header("Connection"), "close");
        if (size <= kReplyBufferBytes) {
            EXPECT_EQ(f.count("Content-Length"), 1u);
            EXPECT_EQ(f.header("Content-Length"), std::to_string(size));
            EXPECT_EQ(f.count("Transfer-Encoding"), 0u);
        } else {
            EXPECT_EQ(f.count("Content-Length"), 0u);
            EXPECT_EQ(f.count("Transfer-Encoding"), 1u);
            EXPECT_EQ(f.header("Transfer-Encoding"), "chunked");
        }
    }
}

// The count of body bytes is the reply's size as the handler wrote it,
// whether the reply sends them or not; each reply starts from zero.
TEST(ResponseWriterTest, CountsTheBodyBytesWrittenSentOrNot) {
    struct Case {
        const char* name;
        bool isHead;
        int status;
    };
    const Case cases[] = {{"sent", false, 0}, {"HEAD", true, 0}, {"204", false, 204}};
    // One writer serves the three cases, so each begin() after the first has an old count to
    // reset.
    std::string out, staging;
    ResponseWriter w(out, staging);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.begin(Version::Http11, c.isHead, true);
        EXPECT_EQ(w.bytesWritten(), 0u);
        if (c.status != 0) w.writeHeader(c.status);
        EXPECT_FALSE(w.write(bodyOf(100)));
        EXPECT_FALSE(w.write(bodyOf(kLongBody)));
        // The count is read before finish() and spans both paths: 100 bytes that were staged and a
        // long write that overflowed the buffer.
        EXPECT_EQ(w.bytesWritten(), 100 + kLongBody);
        w.finish();
        out.clear();
    }
}

TEST(ResponseWriterTest, BeginStartsAFreshReply) {
    // One writer serves a connection's replies one after the other.
    std::string out, staging;
    // The first reply sets everything that could leak into the second: HTTP/1.0, a header, status
    // 404, a streamed body and the wish to close.
    ResponseWriter w(out, staging);
    w.begin(Version::Http10, false, true);
    w.headers().set("Content-Type", "text/plain");
    w.writeHeader(404);
    EXPECT_FALSE(w.write(bodyOf(kLongBody)));
    w.finish();
    EXPECT_TRUE(w.closeAfter());

    out.clear();
    w.begin(Version::Http11, false, true);
    EXPECT_FALSE(w.headerWritten());
    EXPECT_FALSE(w.write("ok"));
    w.finish();
    EXPECT_FALSE(w.closeAfter());
    EXPECT_EQ(out.find("Content-Type"), std::string::npos) << "headers of the last reply";
    const Framed f = cut(out);
    EXPECT_EQ(f.statusLine, "HTTP/1.1 200 OK");
    // A length of 2 also shows that no staged bytes or count remain from the long reply before.
    EXPECT_EQ(f.header("Content-Length"), "2");
    EXPECT_EQ(f.rest, "ok");
}

TEST(ResponseWriterTest, StreamedHeadAndChunksAreOutBeforeTheEnd) {
    // A long body need not wait for finish() to start going out.
    std::string out, staging;
    ResponseWriter w(out, staging);
    w.begin(Version::Http11, false, true);
    const std::string body = bodyOf(kReplyBufferBytes + 1);
    EXPECT_FALSE(w.write(body));
    // Cut before finish(): the head and one complete chunk are there, but not yet the zero chunk
    // that ends the body.
    const Framed f = cut(out);
    EXPECT_EQ(f.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(f.rest, chunk(body));
    w.finish();
    // f holds a copy of the earlier bytes, so the output is cut anew. finish() must have added the
    // five bytes of the last chunk and nothing else.
    EXPECT_EQ(cut(out).rest, chunk(body) + "0\r\n\r\n");
}

}  // namespace
}  // namespace ruelle::http
