// Feeding bytes to the request parser as a socket would: all at once, split
// in two at a given byte, one byte at a time, or as a stream of pipelined
// requests. Every call gets its own heap copy of the bytes received so far,
// freed before the next call, so that a parser that kept a view into an
// earlier buffer is caught by the address sanitizer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ruelle/http/request_parser.hpp"

namespace ruelle::http::feeding {

// An outcome and the head that came with it, copied out of the buffer.
struct Observed {
    ParseOutcome::Kind kind = ParseOutcome::Kind::Incomplete;
    std::size_t consumed = 0;
    int status = 0;
    std::string reason;
    // Complete only.
    std::string method;
    std::string target;
    std::string path;
    std::string query;
    bool asterisk = false;
    Version version = Version::Http11;
    BodyFraming framing = BodyFraming::None;
    std::uint64_t contentLength = 0;
    bool bodyNotRead = false;
    bool connectionClose = false;
    bool connectionKeepAlive = false;
    bool expectContinue = false;
    std::vector<std::pair<std::string, std::string>> headers;

    bool operator==(const Observed&) const = default;
};

inline const char* kindName(ParseOutcome::Kind kind) {
    switch (kind) {
        case ParseOutcome::Kind::Complete:
            return "Complete";
        case ParseOutcome::Kind::Incomplete:
            return "Incomplete";
        case ParseOutcome::Kind::Refused:
            return "Refused";
    }
    return "?";
}

inline std::ostream& operator<<(std::ostream& os, const Observed& o) {
    os << kindName(o.kind);
    if (o.kind == ParseOutcome::Kind::Refused)
        return os << " " << o.status << " (" << o.reason << ")";
    if (o.kind == ParseOutcome::Kind::Incomplete) return os;
    os << " consumed=" << o.consumed << " method=" << o.method << " target=" << o.target
       << " path=" << o.path << " query=" << o.query << " asterisk=" << o.asterisk
       << " version=" << (o.version == Version::Http11 ? "1.1" : "1.0")
       << " framing=" << static_cast<int>(o.framing) << " contentLength=" << o.contentLength
       << " bodyNotRead=" << o.bodyNotRead << " close=" << o.connectionClose
       << " keepAlive=" << o.connectionKeepAlive << " expectContinue=" << o.expectContinue
       << " headers=" << o.headers.size();
    return os;
}

inline bool inside(std::string_view view, std::string_view buffer) {
    if (view.empty()) return true;
    return view.data() >= buffer.data() &&
           view.data() + view.size() <= buffer.data() + buffer.size();
}

inline Observed observe(const ParseOutcome& outcome, const RequestHead& head,
                        std::string_view buffer) {
    Observed o;
    o.kind = outcome.kind;
    if (outcome.kind == ParseOutcome::Kind::Refused) {
        o.status = outcome.status;
        o.reason = std::string(outcome.reason);
        EXPECT_FALSE(outcome.reason.empty());
        return o;
    }
    if (outcome.kind == ParseOutcome::Kind::Incomplete) return o;

    EXPECT_GT(outcome.consumed, 0u);
    EXPECT_LE(outcome.consumed, buffer.size());
    for (std::string_view v : {head.method, head.target, head.pathAsSent, head.queryAsSent}) {
        EXPECT_TRUE(inside(v, buffer)) << "a view of the head lies outside the buffer";
    }
    o.consumed = outcome.consumed;
    o.method = std::string(head.method);
    o.target = std::string(head.target);
    o.path = std::string(head.pathAsSent);
    o.query = std::string(head.queryAsSent);
    o.asterisk = head.asteriskTarget;
    o.version = head.version;
    o.framing = head.framing;
    o.contentLength = head.contentLength;
    o.bodyNotRead = head.bodyNotRead;
    o.connectionClose = head.connectionClose;
    o.connectionKeepAlive = head.connectionKeepAlive;
    o.expectContinue = head.expectContinue;
    // One check for all headers: a head may hold a quarter of a million.
    bool headersInside = true;
    o.headers.reserve(head.headers.size());
    for (const Header& h : head.headers) {
        headersInside = headersInside && inside(h.name, buffer) && inside(h.value, buffer);
        o.headers.emplace_back(h.name, h.value);
    }
    EXPECT_TRUE(headersInside) << "a header view lies outside the buffer";
    return o;
}

// One call on a fresh heap copy of `received`; the copy dies with the call.
inline Observed parseCopy(RequestParser& parser, RequestHead& head, std::string_view received) {
    const auto copy = std::make_unique<char[]>(received.size() + 1);
    std::copy(received.begin(), received.end(), copy.get());
    const std::string_view buffer(copy.get(), received.size());
    return observe(parser.parse(buffer, head), head, buffer);
}

inline Observed parseWhole(std::string_view bytes) {
    RequestParser parser;
    RequestHead head;
    return parseCopy(parser, head, bytes);
}

// The bytes arrive in two reads, split after `cut` bytes.
inline Observed parseSplitAt(std::string_view bytes, std::size_t cut) {
    RequestParser parser;
    RequestHead head;
    Observed first = parseCopy(parser, head, bytes.substr(0, cut));
    if (first.kind != ParseOutcome::Kind::Incomplete) return first;
    return parseCopy(parser, head, bytes);
}

inline Observed parseByteByByte(std::string_view bytes) {
    RequestParser parser;
    RequestHead head;
    Observed last;
    for (std::size_t n = 1; n <= bytes.size(); ++n) {
        last = parseCopy(parser, head, bytes.substr(0, n));
        if (last.kind != ParseOutcome::Kind::Incomplete) return last;
    }
    return last;
}

// A connection's reads of `readSize` bytes, each complete request parsed
// from the end of the one before, as long as the connection would carry on.
// Returns the outcome of each request, then the final Incomplete if bytes
// are left over.
inline std::vector<Observed> parseStream(std::string_view bytes, std::size_t readSize) {
    std::vector<Observed> outcomes;
    RequestParser parser;
    RequestHead head;
    std::size_t start = 0;                                    // where the pending request begins
    std::size_t received = std::min(bytes.size(), readSize);  // read so far
    while (start < bytes.size()) {
        Observed o = parseCopy(parser, head, bytes.substr(start, received - start));
        if (o.kind == ParseOutcome::Kind::Incomplete) {
            if (received == bytes.size()) {
                outcomes.push_back(o);
                break;
            }
            received = std::min(bytes.size(), received + readSize);
            continue;
        }
        outcomes.push_back(o);
        if (o.kind == ParseOutcome::Kind::Refused || o.bodyNotRead) break;
        start += o.consumed;
    }
    return outcomes;
}

}  // namespace ruelle::http::feeding
