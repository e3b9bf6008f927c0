// The limits: the size of a head whatever its shape, the size of a body that
// is read, the cost of bytes that trickle in one at a time, and what an
// outsized head leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "parse_feeding.hpp"
#include "ruelle/http/limits.hpp"
#include "ruelle/http/request.hpp"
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
    // The parser starts afresh after the refusal, though the next buffer is
    // no shorter: a head of exactly the limit passes.
    const std::string atLimit = headOfSize(kMaxHeadBytes);
    EXPECT_EQ(parser.parse(atLimit, head).consumed, kMaxHeadBytes);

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

// Heads of every shape, up to the limit and one byte over: their bytes
// decide, not their number of lines. The shortest legal line ("a:" and CRLF)
// makes about a quarter of a million header fields.
struct ShapeCase {
    const char* name;
    std::string line;  // repeated to fill the head
};

const ShapeCase kHeadShapes[] = {
    {"tiny lines", "a:\r\n"},
    {"short lines", "X: y\r\n"},
    {"a few huge lines", "X-Huge: " + std::string(kMaxHeadBytes / 4, 'h') + "\r\n"},
    {"a mix", "a:\r\nX-Long:  " + std::string(1000, 'v') + " \t\r\nb: c\r\n"},
};

// A GET of exactly `size` bytes: the request line, Host, then `line` as
// often as it fits, and a last header "z" padded to make up the size.
std::string headOfLines(std::size_t size, std::string_view line) {
    std::string head = "GET / HTTP/1.1\r\nHost: a\r\n";
    constexpr std::size_t kLast = std::string_view("z:\r\n\r\n").size();
    while (head.size() + line.size() + kLast <= size) head += line;
    head += "z:" + std::string(size - head.size() - kLast, 'p') + "\r\n\r\n";
    return head;
}

TEST(HeadLimits, AHeadOfAnyShapeIsBoundedByItsBytesAlone) {
    for (const ShapeCase& c : kHeadShapes) {
        const std::string fits = headOfLines(kMaxHeadBytes, c.line);
        const std::string over = headOfLines(kMaxHeadBytes + 1, c.line);
        ASSERT_EQ(fits.size(), kMaxHeadBytes);
        ASSERT_EQ(over.size(), kMaxHeadBytes + 1);
        // Every line but the request line and the empty one is a field.
        const auto fields =
            static_cast<std::size_t>(std::count(fits.begin(), fits.end(), '\n')) - 2;
        // A byte at a time: each byte is looked at once, or this would not end.
        for (std::size_t step : {fits.size(), std::size_t{4096}, std::size_t{1}}) {
            SCOPED_TRACE(testing::Message()
                         << c.name << ", " << fields << " fields, reads of " << step);
            const Observed passed = feedGrowing(fits, step);
            EXPECT_EQ(passed.kind, Kind::Complete);
            EXPECT_EQ(passed.consumed, kMaxHeadBytes);
            ASSERT_EQ(passed.headers.size(), fields);
            EXPECT_EQ(passed.headers.front().first, "Host");
            EXPECT_EQ(passed.headers.back().first, "z");

            const Observed refused = feedGrowing(over, step);
            EXPECT_EQ(refused.kind, Kind::Refused);
            EXPECT_EQ(refused.status, 431);
            EXPECT_EQ(refused.reason, "request head too large");
        }
    }
}

// A transport keeps one Request for every request it serves. The header
// list of a head of the most fields takes no more than the head's bytes,
// and the storage of an outsized head (its list, its target's forms) is
// given back once its request is done; an ordinary head's is kept, so that
// the warm path does not allocate.
TEST(HeadLimits, AnOutsizedHeadLeavesNoLargeStorageOnceItsRequestIsDone) {
    const std::string manyFields = headOfLines(kMaxHeadBytes, "a:\r\n");
    const std::string longTarget =
        "GET /" + std::string(kMaxHeadBytes - 64, 'a') + "/ HTTP/1.1\r\nHost: a\r\n\r\n";
    const std::string ordinary = "GET /a-propos/?x=1 HTTP/1.1\r\nHost: a\r\nX: y\r\n\r\n";
    Request request;
    RequestParser parser;

    ASSERT_EQ(parser.parse(manyFields, request.head).kind, Kind::Complete);
    EXPECT_GT(request.head.headers.size(), kMaxHeadBytes / 4 - 1000);
    EXPECT_LE(request.head.headers.storageBytes(), manyFields.size());
    // The last field is found at the end of the list, its value read in place.
    const std::string_view last = request.head.header("Z");
    EXPECT_EQ(last.data() + last.size() + 4, manyFields.data() + manyFields.size());
    EXPECT_EQ(last.find_first_not_of('p'), std::string_view::npos);
    ASSERT_TRUE(request.prepareTargetForms());
    request.releaseLargeStorage();
    EXPECT_EQ(request.head.headers.storageBytes(), 0u);

    ASSERT_EQ(parser.parse(longTarget, request.head).kind, Kind::Complete);
    ASSERT_TRUE(request.prepareTargetForms());
    EXPECT_GT(request.requestUri.capacity(), kMaxHeadBytes / 2);
    EXPECT_GT(request.decodedPath.capacity(), kMaxHeadBytes / 2);
    request.releaseLargeStorage();
    EXPECT_LT(request.requestUri.capacity(), kKeptTargetBytes);
    EXPECT_LT(request.decodedPath.capacity(), kKeptTargetBytes);

    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(parser.parse(ordinary, request.head).kind, Kind::Complete);
        ASSERT_TRUE(request.prepareTargetForms());
        const std::size_t list = request.head.headers.storageBytes();
        const char* const uri = request.requestUri.data();
        const char* const path = request.decodedPath.data();
        request.releaseLargeStorage();
        EXPECT_GT(list, 0u);
        EXPECT_EQ(request.head.headers.storageBytes(), list);
        EXPECT_EQ(request.requestUri.data(), uri);
        EXPECT_EQ(request.decodedPath.data(), path);
    }
    EXPECT_EQ(request.head.header("x"), "y");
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
    const std::size_t wellAbove = kMaxBodyBytes + kMaxBodyBytes / 5;
    const std::string head =
        "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(wellAbove) + "\r\n\r\n";
    // The outcome does not wait for the body, and does not take it.
    for (const std::string& bytes : {head, head + std::string(wellAbove, 'b')}) {
        const Observed o = feedGrowing(bytes, bytes.size());
        EXPECT_EQ(o.kind, Kind::Complete);
        EXPECT_TRUE(o.bodyNotRead);
        EXPECT_EQ(o.consumed, head.size());
        EXPECT_EQ(o.contentLength, wellAbove);
    }
    const std::string justAbove =
        "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(kMaxBodyBytes + 1) +
        "\r\n\r\n";
    EXPECT_TRUE(feedGrowing(justAbove, justAbove.size()).bodyNotRead);
}

TEST(BodyLimits, AContentLengthOfExactlyTheLimitIsRead) {
    const std::string head =
        "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(kMaxBodyBytes) +
        "\r\n\r\n";
    const std::string request = head + std::string(kMaxBodyBytes, 'b');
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

std::string hex(std::size_t n) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%zx", n);
    return digits;
}

// A chunked body of one chunk whose encoded size is `encodedSize`.
std::string chunkedOfEncodedSize(std::size_t encodedSize) {
    // The size line, data, "\r\n" and "0\r\n\r\n": 9 bytes of framing
    // besides the digits of the size, whose count depends on the size.
    for (std::size_t digits = 1;; ++digits) {
        const std::size_t data = encodedSize - 9 - digits;
        if (hex(data).size() == digits) {
            return hex(data) + "\r\n" + std::string(data, 'd') + "\r\n0\r\n\r\n";
        }
    }
}

const std::string kChunkedHead = "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";

// A chunked body of exactly the limit is read; one byte more and it is not
// (the request completes with its head alone).
TEST(BodyLimits, AChunkedBodyIsReadUpToTheLimit) {
    for (const std::size_t encoded : {kMaxBodyBytes, kMaxBodyBytes + 1}) {
        const bool fits = encoded <= kMaxBodyBytes;
        const std::string request = kChunkedHead + chunkedOfEncodedSize(encoded);
        for (std::size_t step : {request.size(), std::size_t{1000}, std::size_t{1}}) {
            SCOPED_TRACE(testing::Message() << encoded << " bytes, reads of " << step);
            const Observed o = feedGrowing(request, step);
            EXPECT_EQ(o.kind, Kind::Complete);
            EXPECT_EQ(o.bodyNotRead, !fits);
            EXPECT_EQ(o.consumed, fits ? request.size() : kChunkedHead.size());
        }
    }
}

TEST(BodyLimits, SmallChunksAndTrailersCountTowardsTheLimit) {
    std::string small;
    while (small.size() < kMaxBodyBytes - 64) small += "1;x\r\nz\r\n";
    small += "0\r\n";
    std::string underLimit = small;
    while (underLimit.size() + 5 + 2 <= kMaxBodyBytes) underLimit += "T:1\r\n";
    underLimit += "\r\n";
    const Observed read = feedGrowing(kChunkedHead + underLimit, 1);
    EXPECT_EQ(read.kind, Kind::Complete);
    EXPECT_FALSE(read.bodyNotRead);
    EXPECT_EQ(read.consumed, kChunkedHead.size() + underLimit.size());

    std::string overLimit = small;
    while (overLimit.size() <= kMaxBodyBytes) overLimit += "T:1\r\n";
    overLimit += "\r\n";
    const Observed notRead = feedGrowing(kChunkedHead + overLimit, 1);
    EXPECT_EQ(notRead.kind, Kind::Complete);
    EXPECT_TRUE(notRead.bodyNotRead);
    EXPECT_EQ(notRead.consumed, kChunkedHead.size());
}

// Trailers of every shape: up to the body limit they are read, one byte
// over it the body is not read (the connection closes after the reply),
// whatever their number of lines.
TEST(BodyLimits, TrailersOfAnyShapeAreBoundedByTheBodyLimitAlone) {
    const ShapeCase shapes[] = {
        {"tiny lines", "a:\r\n"},
        {"a few huge lines", "X-Huge: " + std::string(kMaxBodyBytes / 3, 'h') + "\r\n"},
        {"a mix", "a:\r\nX-Long:  " + std::string(1000, 'v') + " \t\r\nb: c\r\n"},
    };
    // A last chunk of `size` bytes in all: "0" CRLF, `line` as often as it
    // fits, a last trailer "z" padded to make up the size, the empty line.
    auto trailersOfSize = [](std::size_t size, std::string_view line) {
        std::string body = "0\r\n";
        constexpr std::size_t kLast = std::string_view("z:\r\n\r\n").size();
        while (body.size() + line.size() + kLast <= size) body += line;
        body += "z:" + std::string(size - body.size() - kLast, 'p') + "\r\n\r\n";
        return body;
    };
    for (const ShapeCase& c : shapes) {
        const std::string fits = kChunkedHead + trailersOfSize(kMaxBodyBytes, c.line);
        const std::string over = kChunkedHead + trailersOfSize(kMaxBodyBytes + 1, c.line);
        for (std::size_t step : {fits.size(), std::size_t{1000}, std::size_t{1}}) {
            SCOPED_TRACE(testing::Message() << c.name << ", reads of " << step);
            const Observed read = feedGrowing(fits, step);
            EXPECT_EQ(read.kind, Kind::Complete);
            EXPECT_FALSE(read.bodyNotRead);
            EXPECT_EQ(read.consumed, fits.size());

            const Observed notRead = feedGrowing(over, step);
            EXPECT_EQ(notRead.kind, Kind::Complete);
            EXPECT_TRUE(notRead.bodyNotRead);
            EXPECT_EQ(notRead.consumed, kChunkedHead.size());
        }
    }
}

TEST(BodyLimits, AnAnnouncedChunkTooLargeToReadNeedNotArrive) {
    const std::string request = kChunkedHead + hex(kMaxBodyBytes) + "\r\n";
    const Observed o = feedGrowing(request, request.size());
    EXPECT_EQ(o.kind, Kind::Complete);
    EXPECT_TRUE(o.bodyNotRead);
    EXPECT_EQ(o.consumed, kChunkedHead.size());
}

}  // namespace
}  // namespace ruelle::http
