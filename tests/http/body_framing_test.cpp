// Body framing: a request's body is consumed with it, so that the next
// request on the connection is parsed from its first byte, however the bytes
// are cut into reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse_feeding.hpp"
#include "ruelle/http/limits.hpp"
#include "ruelle/http/request_parser.hpp"

namespace ruelle::http {
namespace {

using feeding::Observed;
using Kind = ParseOutcome::Kind;

// Exactly 31 bytes (18 for the request line, 7 for Host, 6 for three CRLFs). The cases below that
// carry it as a body spell that size out, as Content-Length 31 and as chunk size 1f, so changing
// this text means changing both.
const std::string kNext = "GET /next HTTP/1.1\r\nHost: a\r\n\r\n";

// The path in each request must be /first, and the text must end at the request's last byte: its
// size is the expected consumed count.
struct PipelineCase {
    const char* name;
    std::string first;  // one whole request, body included
};

// Only the head; each case appends its own chunks. This string and kNext must stay above the
// table, since dynamic initialization within a file follows the order of definition and the table
// is built from both.
const std::string kChunkedHead =
    "POST /first HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";

// The last two cases show that chunk data is counted, not searched: the five bytes of "0\r\n\r\n"
// are data under a size of 5, though they look like the end of a body. Sizes are hexadecimal, so
// the chunk announced as A holds ten bytes.
const PipelineCase kPipelineCases[] = {
    {"no body", "GET /first HTTP/1.1\r\nHost: a\r\n\r\n"},
    {"empty lines before the request line", "\r\n\r\nGET /first HTTP/1.1\r\nHost: a\r\n\r\n"},
    {"Content-Length 0", "POST /first HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n"},
    {"Content-Length body", "POST /first HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello"},
    {"Content-Length body that looks like a request",
     "POST /first HTTP/1.1\r\nHost: a\r\nContent-Length: 31\r\n\r\n" + kNext},
    {"Content-Length on HTTP/1.0", "POST /first HTTP/1.0\r\nContent-Length: 2\r\n\r\nhi"},
    {"chunked", kChunkedHead + "5\r\nhello\r\n0\r\n\r\n"},
    {"chunked, empty", kChunkedHead + "0\r\n\r\n"},
    {"chunked, several chunks",
     kChunkedHead + "3\r\nabc\r\n1\r\nd\r\nA\r\n0123456789\r\n0\r\n\r\n"},
    {"chunked with extensions", kChunkedHead + "5;a=b;c\r\nhello\r\n0;end=\"yes\"\r\n\r\n"},
    {"chunked with blanks and quoted separators in extensions",
     kChunkedHead + "5 ; a = \"x;y=\\\"z\" ;\tb\r\nhello\r\n0\t;end\r\n\r\n"},
    {"chunked with trailers", kChunkedHead + "5\r\nhello\r\n0\r\nX-Sum: 5\r\nX-More: a b\r\n\r\n"},
    {"chunked data holding a last chunk", kChunkedHead + "5\r\n0\r\n\r\n\r\n0\r\n\r\n"},
    {"chunked data holding a request", kChunkedHead + "1f\r\n" + kNext + "\r\n0\r\n\r\n"},
};

TEST(BodyFraming, TheNextRequestStartsWhereTheBodyEnds) {
    for (const PipelineCase& c : kPipelineCases) {
        SCOPED_TRACE(c.name);
        const std::string stream = c.first + kNext;
        // The last two sizes put the first cut exactly at the border between the requests, and one
        // byte before it, so that the final byte of the first request arrives together with the
        // start of the next.
        for (std::size_t readSize : {stream.size(), std::size_t{1}, std::size_t{2}, std::size_t{3},
                                     std::size_t{7}, c.first.size(), c.first.size() - 1}) {
            SCOPED_TRACE("reads of " + std::to_string(readSize));
            const std::vector<Observed> outcomes = feeding::parseStream(stream, readSize);
            ASSERT_EQ(outcomes.size(), 2u);
            EXPECT_EQ(outcomes[0].kind, Kind::Complete);
            EXPECT_EQ(outcomes[0].path, "/first");
            // Counts everything up to the border: empty lines before the request line, head, chunk
            // framing and trailers as well as the body data.
            EXPECT_EQ(outcomes[0].consumed, c.first.size());
            EXPECT_FALSE(outcomes[0].bodyNotRead);
            EXPECT_EQ(outcomes[1].kind, Kind::Complete);
            EXPECT_EQ(outcomes[1].path, "/next");
            EXPECT_EQ(outcomes[1].consumed, kNext.size());
        }
    }
}

TEST(BodyFraming, ManyPipelinedRequestsInOneBuffer) {
    std::string stream;
    for (int i = 0; i < 20; ++i) {
        stream += "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: a\r\n\r\n";
        // True for i = 0, 3, ..., 18, which adds 7 POSTs to the 20 GETs and gives the 27 outcomes
        // expected below.
        if (i % 3 == 0) stream += "POST /p HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc";
    }
    const std::vector<Observed> outcomes = feeding::parseStream(stream, stream.size());
    ASSERT_EQ(outcomes.size(), 27u);
    std::size_t total = 0;
    for (const Observed& o : outcomes) {
        EXPECT_EQ(o.kind, Kind::Complete);
        total += o.consumed;
    }
    // The consumed counts must add up to the whole buffer, so no byte is skipped or counted twice
    // between requests.
    EXPECT_EQ(total, stream.size());
    EXPECT_EQ(outcomes[0].path, "/0");
    EXPECT_EQ(outcomes[1].path, "/p");
    // 19 is not a multiple of 3, so no POST follows the last GET and it has the final index, 26.
    EXPECT_EQ(outcomes[26].path, "/19");
}

// A client may send a stray CRLF after a request (some end a body with
// one); it is skipped with the request that follows it.
TEST(BodyFraming, StrayEmptyLinesBeforeTheNextRequestAreSkipped) {
    const PipelineCase firsts[] = {
        {"no body", "GET /first HTTP/1.1\r\nHost: a\r\n\r\n"},
        {"Content-Length body",
         "POST /first HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello"},
        {"chunked body", kChunkedHead + "5\r\nhello\r\n0\r\n\r\n"},
    };
    for (const auto& [name, first] : firsts) {
        // The loop variable is a std::string, built from each literal, so that size() and
        // concatenation work on it below.
        for (const std::string stray : {"\r\n", "\r\n\r\n\r\n"}) {
            const std::string stream = first + stray + kNext;
            for (std::size_t readSize : {stream.size(), std::size_t{1}, std::size_t{3}}) {
                SCOPED_TRACE(testing::Message() << name << ", " << stray.size()
                                                << " stray bytes, reads of " << readSize);
                const std::vector<Observed> outcomes = feeding::parseStream(stream, readSize);
                ASSERT_EQ(outcomes.size(), 2u);
                // The stray bytes are not charged to the first request, which is complete without
                // them; they count toward the second, which consumes 2 + 31 = 33 bytes or 6 + 31 =
                // 37.
                EXPECT_EQ(outcomes[0].consumed, first.size());
                EXPECT_EQ(outcomes[1].kind, Kind::Complete);
                EXPECT_EQ(outcomes[1].path, "/next");
                EXPECT_EQ(outcomes[1].consumed, stray.size() + kNext.size());
            }
        }
    }
}

// A request that is refused leaves nothing to frame: the connection closes
// after the reply, and what follows is never parsed. That is how a LF
// without CR ends the stream, wherever it is: a front end that took it for a
// line end (or did not) would frame the body otherwise than this parser, and
// the bytes after it could pass for a request of their own.
TEST(BodyFraming, ARefusedRequestEndsTheStream) {
    // A good request goes first, to show that a refusal leaves the outcome before it intact,
    // whichever reads the bytes arrive in.
    const std::string kFirst = "GET /first HTTP/1.1\r\nHost: a\r\n\r\n";
    // Each case breaks a different place: the request line, the head's line ends, the end of chunk
    // data, the last chunk's size line, the trailers, and the chunk extensions. In the quoted case
    // the line ends before the closing quote.
    const struct {
        const char* name;
        std::string refused;
        std::string_view reason;
    } cases[] = {
        {"malformed request line", "GET /x\r\n\r\n", "malformed request line"},
        {"bare LF head", "GET /x HTTP/1.1\nHost: a\n\n", "line end without CR"},
        {"bare LF after chunk data", kChunkedHead + "5\r\nhello\n0\r\n\r\n", "line end without CR"},
        {"last chunk ended by bare LF", kChunkedHead + "0\n\r\n", "line end without CR"},
        {"trailers ended by bare LF", kChunkedHead + "0\r\nX: 1\n\n", "line end without CR"},
        {"chunk extension without a name", kChunkedHead + "5;\r\nhello\r\n0\r\n\r\n",
         "malformed chunk extension"},
        {"unterminated quoted chunk extension", kChunkedHead + "5;a=\"x\r\nhello\r\n0\r\n\r\n",
         "malformed chunk extension"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The valid request at the end is the probe: if parsing went on after the refusal, it
        // could show up as a third outcome.
        const std::string stream = kFirst + c.refused + kNext;
        for (std::size_t readSize : {stream.size(), std::size_t{1}, std::size_t{5}}) {
            SCOPED_TRACE(readSize);
            const std::vector<Observed> outcomes = feeding::parseStream(stream, readSize);
            ASSERT_EQ(outcomes.size(), 2u);
            EXPECT_EQ(outcomes[0].kind, Kind::Complete);
            EXPECT_EQ(outcomes[0].consumed, kFirst.size());
            EXPECT_EQ(outcomes[1].kind, Kind::Refused);
            EXPECT_EQ(outcomes[1].status, 400);
            // Comparing the reason as well as the status proves that the intended check refused
            // the request, since every case here answers 400.
            EXPECT_EQ(outcomes[1].reason, c.reason);
        }
    }
}

// A body one byte over the limit is not refused: the request completes on its head alone, with
// bodyNotRead set to tell the caller that body bytes may still follow.
TEST(BodyFraming, AnUnreadBodyLeavesTheRestAlone) {
    const std::string head =
        "POST /big HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(kMaxBodyBytes + 1) +
        "\r\n\r\n";
    // Only 34 bytes follow the head, 3 of "abc" and 31 of kNext, far fewer than announced. By the
    // declared length they all belong to the body, so the request text among them must not be
    // parsed.
    const std::vector<Observed> outcomes = feeding::parseStream(head + "abc" + kNext, 9);
    // A second outcome would mean that body bytes had been taken for a new request.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::Complete);
    EXPECT_TRUE(outcomes[0].bodyNotRead);
    EXPECT_EQ(outcomes[0].consumed, head.size());
}

}  // namespace
}  // namespace ruelle::http
