// Body framing: a request's body is consumed with it, so that the next
// request on the connection is parsed from its first byte, however the bytes
// are cut into reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse_feeding.hpp"
#include "ruelle/http/request_parser.hpp"

namespace ruelle::http {
namespace {

using feeding::Observed;
using Kind = ParseOutcome::Kind;

const std::string kNext = "GET /next HTTP/1.1\r\nHost: a\r\n\r\n";

struct PipelineCase {
    const char* name;
    std::string first;  // one whole request, body included
};

const std::string kChunkedHead =
    "POST /first HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";

const PipelineCase kPipelineCases[] = {
    {"no body", "GET /first HTTP/1.1\r\nHost: a\r\n\r\n"},
    {"bare LF head", "GET /first HTTP/1.1\nHost: a\n\n"},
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
    {"chunked with trailers", kChunkedHead + "5\r\nhello\r\n0\r\nX-Sum: 5\r\nX-More: a b\r\n\r\n"},
    {"chunked with bare LF", kChunkedHead + "5\nhello\n0\nX-Sum: 5\n\n"},
    {"chunked data holding a last chunk", kChunkedHead + "5\r\n0\r\n\r\n\r\n0\r\n\r\n"},
    {"chunked data holding a request", kChunkedHead + "1f\r\n" + kNext + "\r\n0\r\n\r\n"},
};

TEST(BodyFraming, TheNextRequestStartsWhereTheBodyEnds) {
    for (const PipelineCase& c : kPipelineCases) {
        SCOPED_TRACE(c.name);
        const std::string stream = c.first + kNext;
        for (std::size_t readSize : {stream.size(), std::size_t{1}, std::size_t{2}, std::size_t{3},
                                     std::size_t{7}, c.first.size(), c.first.size() - 1}) {
            SCOPED_TRACE("reads of " + std::to_string(readSize));
            const std::vector<Observed> outcomes = feeding::parseStream(stream, readSize);
            ASSERT_EQ(outcomes.size(), 2u);
            EXPECT_EQ(outcomes[0].kind, Kind::Complete);
            EXPECT_EQ(outcomes[0].path, "/first");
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
        if (i % 3 == 0) stream += "POST /p HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc";
    }
    const std::vector<Observed> outcomes = feeding::parseStream(stream, stream.size());
    ASSERT_EQ(outcomes.size(), 27u);
    std::size_t total = 0;
    for (const Observed& o : outcomes) {
        EXPECT_EQ(o.kind, Kind::Complete);
        total += o.consumed;
    }
    EXPECT_EQ(total, stream.size());
    EXPECT_EQ(outcomes[0].path, "/0");
    EXPECT_EQ(outcomes[1].path, "/p");
    EXPECT_EQ(outcomes[26].path, "/19");
}

TEST(BodyFraming, ARefusedRequestEndsTheStream) {
    // A request that is refused leaves nothing to frame: the connection
    // closes after the reply, and what follows is never parsed.
    const std::string stream = "GET / HTTP/1.1\r\nHost: a\r\n\r\nGET /x\r\n\r\n" + kNext;
    const std::vector<Observed> outcomes = feeding::parseStream(stream, 5);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].kind, Kind::Complete);
    EXPECT_EQ(outcomes[1].kind, Kind::Refused);
    EXPECT_EQ(outcomes[1].status, 400);
}

TEST(BodyFraming, AnUnreadBodyLeavesTheRestAlone) {
    const std::string head = "POST /big HTTP/1.1\r\nHost: a\r\nContent-Length: 307200\r\n\r\n";
    const std::vector<Observed> outcomes = feeding::parseStream(head + "abc" + kNext, 9);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::Complete);
    EXPECT_TRUE(outcomes[0].bodyNotRead);
    EXPECT_EQ(outcomes[0].consumed, head.size());
}

}  // namespace
}  // namespace ruelle::http
