// Fuzzes the request parser and the target forms.
//
// The input is what a client sends on one connection. It is delivered in
// reads whose sizes come from a hash of the input (all at once, one byte at a
// time, or pieces of varied sizes); every read gets its own exact-size heap
// copy, so that reading past the bytes received or through a view kept from
// an earlier read trips the address sanitizer. Each request is parsed from
// the end of the previous one, as the connection does, and checked against
// a one-shot parse of the same bytes: the outcome must not depend on the
// reads, and neither must the moment from which the parser awaits a body
// (when the transport may send 100 Continue). For each complete head the
// target forms run on its path and must agree with each other.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "ruelle/http/request_parser.hpp"
#include "ruelle/http/target.hpp"

namespace {

using namespace ruelle::http;
using fuzz::fnv1a;
using fuzz::Reads;

// A heap buffer of exactly the bytes received so far.
struct Received {
    std::unique_ptr<char[]> bytes;
    std::string_view view;

    explicit Received(std::string_view from) : bytes(new char[from.size() ? from.size() : 1]) {
        std::copy(from.begin(), from.end(), bytes.get());
        view = std::string_view(bytes.get(), from.size());
    }
};

bool inside(std::string_view v, std::string_view buffer) {
    return v.empty() ||
           (v.data() >= buffer.data() && v.data() + v.size() <= buffer.data() + buffer.size());
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

void checkHeadViews(const RequestHead& head, std::string_view buffer) {
    FUZZ_CHECK(inside(head.method, buffer));
    FUZZ_CHECK(inside(head.target, buffer));
    FUZZ_CHECK(inside(head.pathAsSent, buffer));
    FUZZ_CHECK(inside(head.queryAsSent, buffer));
    std::size_t lines = 0;
    for (const Header& h : head.headers) {
        FUZZ_CHECK(inside(h.name, buffer));
        FUZZ_CHECK(inside(h.value, buffer));
        FUZZ_CHECK(!h.name.empty());
        FUZZ_CHECK(h.name.find_first_of(": \t\r\n") == std::string_view::npos);
        FUZZ_CHECK(h.value.find_first_of("\r\n") == std::string_view::npos);
        FUZZ_CHECK(h.value.empty() || (h.value.front() != ' ' && h.value.front() != '\t' &&
                                       h.value.back() != ' ' && h.value.back() != '\t'));
        ++lines;
    }
    FUZZ_CHECK(lines == head.headers.size());
    // Lookup finds the first field of a name, whatever its case (the first
    // few names, so that a head of many lines stays cheap).
    std::size_t looked = 0;
    for (auto h = head.headers.begin(); h != head.headers.end() && looked < 16; ++h, ++looked) {
        std::string upper(h->name);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto first = head.headers.begin();
        while (!sameName(first->name, h->name)) ++first;
        const std::string_view found = head.header(upper);
        FUZZ_CHECK(found == first->value);
        FUZZ_CHECK(found.empty() || found.data() == first->value.data());
    }
    FUZZ_CHECK(!head.method.empty());
    FUZZ_CHECK(!head.target.empty());
}

void checkSameHead(const RequestHead& a, const RequestHead& b) {
    FUZZ_CHECK(a.method == b.method);
    FUZZ_CHECK(a.target == b.target);
    FUZZ_CHECK(a.pathAsSent == b.pathAsSent);
    FUZZ_CHECK(a.queryAsSent == b.queryAsSent);
    FUZZ_CHECK(a.asteriskTarget == b.asteriskTarget);
    FUZZ_CHECK(a.version == b.version);
    FUZZ_CHECK(a.framing == b.framing);
    FUZZ_CHECK(a.contentLength == b.contentLength);
    FUZZ_CHECK(a.bodyNotRead == b.bodyNotRead);
    FUZZ_CHECK(a.connectionClose == b.connectionClose);
    FUZZ_CHECK(a.connectionKeepAlive == b.connectionKeepAlive);
    FUZZ_CHECK(a.expectContinue == b.expectContinue);
    FUZZ_CHECK(a.headers.size() == b.headers.size());
    auto other = b.headers.begin();
    for (const Header& h : a.headers) {
        FUZZ_CHECK(other != b.headers.end());
        FUZZ_CHECK(h.name == other->name);
        FUZZ_CHECK(h.value == other->value);
        ++other;
    }
    FUZZ_CHECK(other == b.headers.end());
}

// The target forms must agree with each other on any bytes.
void checkPathForms(std::string_view path) {
    std::string decoded;
    const bool valid = hasValidEscapes(path);
    FUZZ_CHECK(decodePath(path, decoded) == valid);
    if (!valid) return;
    FUZZ_CHECK(decoded.size() <= path.size());
    std::string encoded;
    appendStandardEncoding(encoded, decoded);
    FUZZ_CHECK(roundTripsThroughStandardEncoding(path) == (encoded == path));
    // Encoding then decoding gives the bytes back.
    std::string again;
    FUZZ_CHECK(decodePath(encoded, again));
    FUZZ_CHECK(again == decoded);
    FUZZ_CHECK(roundTripsThroughStandardEncoding(encoded));
}

void checkQueryForms(std::string_view query) {
    std::string decoded;
    FUZZ_CHECK(decodeQueryComponent(query, decoded) == hasValidEscapes(query));
}

// The bytes of the head that `outcome` took from `buffer`, when they are
// known from the outside: a chunked body that was read has no known length.
std::string_view headOf(const ParseOutcome& outcome, const RequestHead& head,
                        std::string_view buffer) {
    const std::string_view taken = buffer.substr(0, outcome.consumed);
    if (head.bodyNotRead || head.framing == BodyFraming::None) return taken;
    if (head.framing == BodyFraming::Length) {
        return taken.substr(0, taken.size() - static_cast<std::size_t>(head.contentLength));
    }
    return {};
}

void checkCompleteHead(const ParseOutcome& outcome, const RequestHead& head,
                       std::string_view buffer) {
    checkHeadViews(head, buffer);
    // Every line of an accepted head ends in CRLF.
    const std::string_view bytes = headOf(outcome, head, buffer);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') FUZZ_CHECK(i > 0 && bytes[i - 1] == '\r');
    }
    FUZZ_CHECK(bytes.empty() || bytes.ends_with("\r\n\r\n"));
    TargetParts parts;
    FUZZ_CHECK(splitTarget(head.target, parts));
    FUZZ_CHECK(parts.path == head.pathAsSent);
    FUZZ_CHECK(parts.query == head.queryAsSent);
    FUZZ_CHECK(parts.asterisk == head.asteriskTarget);
    FUZZ_CHECK(!head.asteriskTarget || head.method == "OPTIONS");
    FUZZ_CHECK(hasValidEscapes(head.pathAsSent));
    checkPathForms(head.pathAsSent);
    checkQueryForms(head.queryAsSent);
    FUZZ_CHECK(head.framing != BodyFraming::Chunked || head.version == Version::Http11);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    checkPathForms(stream);
    checkQueryForms(stream);

    Reads reads(fnv1a(data, size));
    RequestParser parser;  // one per connection: it resets itself after each request
    RequestHead head;
    const Received everything(stream);
    RequestHead everythingHead;
    const ParseOutcome fromScratch = RequestParser{}.parse(everything.view, everythingHead);
    std::size_t start = 0;
    while (start < stream.size()) {
        const std::string_view rest = stream.substr(start);

        RequestParser reference;
        RequestHead referenceHead;
        const Received all(rest);
        const ParseOutcome whole = reference.parse(all.view, referenceHead);

        ParseOutcome outcome;
        std::size_t received = 0;
        std::unique_ptr<Received> buffer;
        bool wasAwaitingBody = false;
        bool expectedContinue = false;
        do {
            received += reads.next(rest.size() - received);
            buffer = std::make_unique<Received>(rest.substr(0, received));
            outcome = parser.parse(buffer->view, head);
            if (outcome.kind != ParseOutcome::Kind::Incomplete) break;
            FUZZ_CHECK(!parser.expectsContinue() || parser.awaitingBody());
            if (parser.awaitingBody() && !wasAwaitingBody) {
                // The first read that completes the head: a parser that got
                // these bytes at once must await the body too.
                RequestParser fresh;
                RequestHead freshHead;
                FUZZ_CHECK(fresh.parse(buffer->view, freshHead).kind ==
                           ParseOutcome::Kind::Incomplete);
                FUZZ_CHECK(fresh.awaitingBody());
                FUZZ_CHECK(fresh.expectsContinue() == parser.expectsContinue());
                wasAwaitingBody = true;
                expectedContinue = parser.expectsContinue();
            }
            // Once the head is in, the parser awaits its body until the end.
            FUZZ_CHECK(parser.awaitingBody() == wasAwaitingBody);
            FUZZ_CHECK(parser.expectsContinue() == expectedContinue);
        } while (received < rest.size());
        if (outcome.kind != ParseOutcome::Kind::Incomplete) {
            FUZZ_CHECK(!parser.awaitingBody() && !parser.expectsContinue());
        }

        FUZZ_CHECK(outcome.kind == whole.kind);
        FUZZ_CHECK(outcome.status == whole.status);
        FUZZ_CHECK(outcome.reason == whole.reason);
        FUZZ_CHECK(outcome.consumed == whole.consumed);
        if (outcome.kind != ParseOutcome::Kind::Incomplete) {
            // The parser has forgotten the request: a copy of it, given the
            // whole input (no fewer bytes than it was last given, so nothing
            // tells it to start afresh), makes of it what a fresh parser does.
            RequestParser copy = parser;
            RequestHead copyHead;
            const ParseOutcome o = copy.parse(everything.view, copyHead);
            FUZZ_CHECK(o.kind == fromScratch.kind && o.status == fromScratch.status &&
                       o.reason == fromScratch.reason && o.consumed == fromScratch.consumed);
        }
        if (outcome.kind != ParseOutcome::Kind::Complete) {
            FUZZ_CHECK(outcome.kind == ParseOutcome::Kind::Incomplete || !outcome.reason.empty());
            break;
        }
        FUZZ_CHECK(outcome.consumed > 0 && outcome.consumed <= buffer->view.size());
        checkCompleteHead(outcome, head, buffer->view);
        checkSameHead(head, referenceHead);
        // A head that asked for 100-continue was awaited with that answer.
        if (wasAwaitingBody) FUZZ_CHECK(expectedContinue == head.expectContinue);
        if (head.bodyNotRead) break;  // the connection closes after the reply
        start += outcome.consumed;
    }
    return 0;
}
