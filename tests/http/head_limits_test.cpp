// The limits: the size of a head, the size of a body that is read, and the
// cost of bytes that trickle in one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "parse_feeding.hpp"
#include "ruelle/http/request_parser.hpp"

namespace ruelle::http {
namespace {

using feeding::Observed;
using Kind = ParseOutcome::Kind;

// Calls parse with ever longer prefixes of one buffer, `step` bytes more each
// time, until the outcome is known. No copies: the inputs here are large, and
// a parser that did quadratic work over them would not finish.
Observed feedGrowing(std::string_view bytes, std::size_t step) {
    RequestParser parser;
    RequestHead head;
    for (std::size_t n = std::min(step, bytes.size());; n = std::min(n + step, bytes.size())) {
        const ParseOutcome o = parser.parse(bytes.substr(0, n), head);
        if (o.kind != Kind::Incomplete || n == bytes.size()) {
            return feeding::observe(o, head, bytes.substr(0, n));
        }
    }
}

// A GET whose head is exactly `size` bytes, padded by one long header.
std::string headOfSize(std::size_t size) {
    const std::string start = "GET / HTTP/1.1\r\nHost: a\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(size - start.size() - end.size(), 'p') + end;
}

TEST(HeadLimits, AHeadOfExactlyTheLimitPasses) {
    const std::string head = headOfSize(kMaxHeadBytes);
    ASSERT_EQ(head.size(), kMaxHeadBytes);
    for (std::size_t step : {head.size(), std::size_t{4096}, std::size_t{1}}) {
        SCOPED_TRACE(step);
        const Observed o = feedGrowing(head, step);
        EXPECT_EQ(o.kind, Kind::Complete);
        EXPECT_EQ(o.consumed, kMaxHeadBytes);
    }
}

TEST(HeadLimits, OneByteMoreIsRefusedWith431) {
    const std::string head = headOfSize(kMaxHeadBytes + 1);
    for (std::size_t step : {head.size(), std::size_t{4096}, std::size_t{1}}) {
        SCOPED_TRACE(step);
        const Observed o = feedGrowing(head, step);
        EXPECT_EQ(o.kind, Kind::Refused);
        EXPECT_EQ(o.status, 431);
    }
}

TEST(HeadLimits, TheRefusalComesAsSoonAsTheLimitIsReached) {
    // No need to wait for the rest: a head that has not ended within the
    // limit is too large whatever comes next.
    const std::string noLineEnd(kMaxHeadBytes, 'G');
    RequestParser parser;
    RequestHead head;
    EXPECT_EQ(parser.parse(std::string_view(noLineEnd).substr(0, kMaxHeadBytes - 1), head).kind,
              Kind::Incomplete);
    const ParseOutcome o = parser.parse(noLineEnd, head);
    EXPECT_EQ(o.kind, Kind::Refused);
    EXPECT_EQ(o.status, 431);
    EXPECT_TRUE(parser.idle());

    const std::string longHeaders = headOfSize(kMaxHeadBytes + 100);
    EXPECT_EQ(parser.parse(std::string_view(longHeaders).substr(0, kMaxHeadBytes), head).status,
              431);
}

TEST(HeadLimits, TheLimitCountsTheHeadNotTheBody) {
    const std::string start = "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\nX-Pad: ";
    const std::string request =
        start + std::string(kMaxHeadBytes - start.size() - 4, 'p') + "\r\n\r\n0123456789";
    const Observed o = feedGrowing(request, request.size());
    EXPECT_EQ(o.kind, Kind::Complete);
    EXPECT_EQ(o.consumed, kMaxHeadBytes + 10);
}

TEST(HeadLimits, ALongTargetUpToTheLimitPasses) {
    const std::string start = "GET /";
    const std::string end = " HTTP/1.1\r\nHost: a\r\n\r\n";
    const std::string request =
        start + std::string(kMaxHeadBytes - start.size() - end.size(), 'a') + end;
    const Observed o = feedGrowing(request, 1);
    EXPECT_EQ(o.kind, Kind::Complete);
    EXPECT_EQ(o.path.size(), kMaxHeadBytes - start.size() - end.size() + 1);
}

TEST(HeadLimits, ManyShortHeaderLinesArriveOneByteAtATime) {
    // Far more lines than a head may hold, up to the size limit: looked at
    // once, then refused for their number.
    std::string request = "GET / HTTP/1.1\r\nHost: a\r\n";
    while (request.size() < kMaxHeadBytes - 16) request += "X: y\r\n";
    request += "\r\n";
    const Observed o = feedGrowing(request, 1);
    EXPECT_EQ(o.kind, Kind::Refused);
    EXPECT_EQ(o.status, 431);
    EXPECT_EQ(o.reason, "too many header fields");
}

TEST(HeadLimits, EmptyLinesBeforeTheRequestLineCountTowardTheLimit) {
    const std::string fits = "\r\n" + headOfSize(kMaxHeadBytes - 2);
    const Observed passed = feedGrowing(fits, fits.size());
    EXPECT_EQ(passed.kind, Kind::Complete);
    EXPECT_EQ(passed.consumed, kMaxHeadBytes);

    const std::string tooLong = "\r\n" + headOfSize(kMaxHeadBytes - 1);
    EXPECT_EQ(feedGrowing(tooLong, tooLong.size()).status, 431);

    // A flood of them never becomes a request.
    std::string flood;
    while (flood.size() < kMaxHeadBytes) flood += "\r\n";
    for (std::size_t step : {flood.size(), std::size_t{4096}, std::size_t{1}}) {
        SCOPED_TRACE(step);
        const Observed o = feedGrowing(flood, step);
        EXPECT_EQ(o.kind, Kind::Refused);
        EXPECT_EQ(o.status, 431);
        EXPECT_EQ(o.reason, "request head too large");
    }
}

TEST(BodyLimits, AContentLengthAboveTheLimitIsNotRead) {
    const std::string head = "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 307200\r\n\r\n";
    // The outcome does not wait for the body, and does not take it.
    for (const std::string& bytes : {head, head + std::string(307200, 'b')}) {
        const Observed o = feedGrowing(bytes, bytes.size());
        EXPECT_EQ(o.kind, Kind::Complete);
        EXPECT_TRUE(o.bodyNotRead);
        EXPECT_EQ(o.consumed, head.size());
        EXPECT_EQ(o.contentLength, 307200u);
    }
    const std::string justAbove =
        "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(kMaxDrainedBody + 1) +
        "\r\n\r\n";
    EXPECT_TRUE(feedGrowing(justAbove, justAbove.size()).bodyNotRead);
}

TEST(BodyLimits, AContentLengthOfExactlyTheLimitIsRead) {
    const std::string head =
        "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(kMaxDrainedBody) +
        "\r\n\r\n";
    const std::string request = head + std::string(kMaxDrainedBody, 'b');
    RequestParser parser;
    RequestHead h;
    EXPECT_EQ(parser.parse(std::string_view(request).substr(0, request.size() - 1), h).kind,
              Kind::Incomplete);
    const ParseOutcome o = parser.parse(request, h);
    EXPECT_EQ(o.kind, Kind::Complete);
    EXPECT_EQ(o.consumed, request.size());
    EXPECT_FALSE(h.bodyNotRead);
    EXPECT_EQ(feedGrowing(request, 1).consumed, request.size());
}

// A chunked body of one chunk whose encoded size is `encodedSize`.
std::string chunkedOfEncodedSize(std::size_t encodedSize) {
    // "3fff2\r\n" + data + "\r\n" + "0\r\n\r\n": 14 bytes of framing.
    const std::size_t data = encodedSize - 14;
    char size[16];
    std::snprintf(size, sizeof size, "%zx", data);
    EXPECT_EQ(std::string(size).size(), 5u);
    return std::string(size) + "\r\n" + std::string(data, 'd') + "\r\n0\r\n\r\n";
}

const std::string kChunkedHead = "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST(BodyLimits, AChunkedBodyOfExactlyTheLimitIsRead) {
    const std::string request = kChunkedHead + chunkedOfEncodedSize(kMaxDrainedBody);
    for (std::size_t step : {request.size(), std::size_t{1000}, std::size_t{1}}) {
        SCOPED_TRACE(step);
        const Observed o = feedGrowing(request, step);
        EXPECT_EQ(o.kind, Kind::Complete);
        EXPECT_FALSE(o.bodyNotRead);
        EXPECT_EQ(o.consumed, request.size());
    }
}

TEST(BodyLimits, AChunkedBodyOneByteOverTheLimitIsNotRead) {
    const std::string request = kChunkedHead + chunkedOfEncodedSize(kMaxDrainedBody + 1);
    for (std::size_t step : {request.size(), std::size_t{1000}, std::size_t{1}}) {
        SCOPED_TRACE(step);
        const Observed o = feedGrowing(request, step);
        EXPECT_EQ(o.kind, Kind::Complete);
        EXPECT_TRUE(o.bodyNotRead);
        EXPECT_EQ(o.consumed, kChunkedHead.size());
    }
}

TEST(BodyLimits, SmallChunksAndTrailersCountTowardsTheLimit) {
    std::string small;
    while (small.size() < kMaxDrainedBody - 64) small += "1;x\r\nz\r\n";
    small += "0\r\n";
    std::string underLimit = small;
    while (underLimit.size() + 5 + 2 <= kMaxDrainedBody) underLimit += "T:1\r\n";
    underLimit += "\r\n";
    const Observed read = feedGrowing(kChunkedHead + underLimit, 1);
    EXPECT_EQ(read.kind, Kind::Complete);
    EXPECT_FALSE(read.bodyNotRead);
    EXPECT_EQ(read.consumed, kChunkedHead.size() + underLimit.size());

    std::string overLimit = small;
    while (overLimit.size() <= kMaxDrainedBody) overLimit += "T:1\r\n";
    overLimit += "\r\n";
    const Observed notRead = feedGrowing(kChunkedHead + overLimit, 1);
    EXPECT_EQ(notRead.kind, Kind::Complete);
    EXPECT_TRUE(notRead.bodyNotRead);
    EXPECT_EQ(notRead.consumed, kChunkedHead.size());
}

TEST(BodyLimits, AnAnnouncedChunkTooLargeToReadNeedNotArrive) {
    const std::string request = kChunkedHead + "40000\r\n";  // one chunk of 256 KiB
    const Observed o = feedGrowing(request, request.size());
    EXPECT_EQ(o.kind, Kind::Complete);
    EXPECT_TRUE(o.bodyNotRead);
    EXPECT_EQ(o.consumed, kChunkedHead.size());
}

}  // namespace
}  // namespace ruelle::http
