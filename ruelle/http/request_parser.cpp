// How the parser works.
//
// The end of the head is searched line feed by line feed with memchr; the
// search resumes where the previous call stopped, so a head that arrives one
// byte at a time is looked at once. The search steps over the empty lines
// before the request line, and refuses a LF without a CR before it as soon
// as it meets one: that is a fault of framing, found before any line is
// read, so it decides over any fault of the lines themselves. Every line
// that is parsed afterwards ends in CRLF, and a CR anywhere else is refused.
// Once the head is whole it is parsed in one pass with the byte classes of
// chars.hpp (eight bytes at a time through values and targets): the request
// line first, then the headers in the order sent, then the checks that need
// all headers (Host, framing, Expect). The header list keeps only where each
// line starts (header_list.hpp), sized exactly for a large head, so that a
// head of many tiny lines costs no more than its bytes.
// Within a line the first byte that does not fit decides the reason, so the
// same bytes always get the same reply.
//
// A body is framed, not kept: a Content-Length needs only a size check per
// call; a chunked body goes through a small state machine, byte by byte
// through its size lines (extensions included) and its trailers, that keeps
// its place between calls. There too a line ends only in CRLF, and the first
// byte that does not fit decides. When a body completes in a later call
// than its head, the head is parsed again (same bytes, same result). That
// costs one more pass over the head but keeps no view into a buffer that the
// caller may have moved since.
#include "ruelle/http/request_parser.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "ruelle/http/chars.hpp"
#include "ruelle/http/limits.hpp"
#include "ruelle/http/target.hpp"

namespace ruelle::http {

using chars::is;

namespace {

// A chunk size of more hex digits than a 64-bit size holds is refused, even
// with leading zeros, so that no digit count is unbounded.
constexpr std::size_t kMaxChunkSizeDigits = 16;

// Beyond this size a head's lines are counted before it is parsed, so that
// its header list is made at its exact size rather than grown by doubling.
constexpr std::size_t kCountedHeadBytes = 4096;

// Accepting a bare LF as a line end where a proxy in front does not (or the
// other way round) lets the two disagree about where a chunked body ends.
constexpr std::string_view kBareLineFeed = "line end without CR";

constexpr std::string_view kBadExtension = "malformed chunk extension";

struct Refusal {
    int status = 0;  // 0: no refusal
    std::string_view reason;

    explicit operator bool() const { return status != 0; }
};

constexpr Refusal malformed(std::string_view reason) { return {400, reason}; }

ParseOutcome incomplete() { return ParseOutcome{}; }

ParseOutcome complete(std::size_t consumed) {
    ParseOutcome o;
    o.kind = ParseOutcome::Kind::Complete;
    o.consumed = consumed;
    return o;
}

ParseOutcome refused(Refusal r) {
    ParseOutcome o;
    o.kind = ParseOutcome::Kind::Refused;
    o.status = r.status;
    o.reason = r.reason;
    return o;
}

// Reading a complete head. A head always ends with CRLF, and neither CR nor
// LF belongs to the byte classes that the loops below run over, so every
// loop stops inside the head without a bounds check, and a CR is never its
// last byte. Every LF in it follows a CR.

const char* skip(const char* p, std::uint16_t classes) {
    while (is(*p, classes)) ++p;
    return p;
}

// Past the line end at `p`; null when there is none.
const char* pastLineEnd(const char* p) { return p[0] == '\r' && p[1] == '\n' ? p + 2 : nullptr; }

// Why a field stopped at byte `p`, which it cannot hold. The first bad byte
// of a line decides: NUL and bare CR have reasons of their own, a line end
// gives `atLineEnd`, anything else `otherwise`.
Refusal badByte(const char* p, std::string_view atLineEnd, std::string_view otherwise) {
    if (*p == '\0') return malformed("NUL in request head");
    if (pastLineEnd(p) != nullptr) return malformed(atLineEnd);
    if (*p == '\r') return malformed("bare CR in request head");
    return malformed(otherwise);
}

// Reads the request line at `p` and moves `p` to the next line.
Refusal parseRequestLine(const char*& p, const char* end, RequestHead& head) {
    const char* const methodStart = p;
    const char* q = skip(p, chars::kToken);
    if (*q != ' ') return badByte(q, "malformed request line", "malformed method");
    if (q == methodStart) return malformed("malformed request line");
    const std::string_view method(methodStart, static_cast<std::size_t>(q - methodStart));

    const char* const targetStart = ++q;
    q = chars::skipVisible(q, end, chars::kTargetByte, 0x21);
    if (*q != ' ') return badByte(q, "malformed request line", "control byte in request target");
    if (q == targetStart) return malformed("malformed request line");
    const std::string_view target(targetStart, static_cast<std::size_t>(q - targetStart));

    const char* const versionStart = ++q;
    q = skip(q, chars::kTargetByte);
    const char* const next = pastLineEnd(q);
    if (next == nullptr) return badByte(q, "malformed HTTP version", "malformed HTTP version");
    const std::string_view version(versionStart, static_cast<std::size_t>(q - versionStart));
    p = next;

    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !is(version[5], chars::kDigit) ||
        version[6] != '.' || !is(version[7], chars::kDigit)) {
        return malformed("malformed HTTP version");
    }
    if (version[5] != '1' || (version[7] != '0' && version[7] != '1')) {
        return {505, "unsupported HTTP version"};
    }

    TargetParts parts;
    if (!splitTarget(target, parts)) return malformed("malformed request target");
    if (parts.asterisk && method != "OPTIONS") return malformed("asterisk target without OPTIONS");
    if (!chars::allOf(parts.authority, chars::kHost)) return malformed("malformed authority");
    if (!hasValidEscapes(parts.path)) return malformed("bad percent escape in path");

    head.method = method;
    head.target = target;
    head.pathAsSent = parts.path;
    head.queryAsSent = parts.query;
    head.asteriskTarget = parts.asterisk;
    head.version = version[7] == '1' ? Version::Http11 : Version::Http10;
    return {};
}

// Calls `f` with each element of a comma-separated list, blanks around it
// trimmed, until `f` answers a refusal.
template <class F>
Refusal forEachListElement(std::string_view value, F&& f) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? value.size() : comma;
        if (Refusal r = f(chars::trimBlanks(value.substr(start, end - start)))) return r;
        if (comma == std::string_view::npos) return {};
        start = comma + 1;
    }
}

bool parseDecimal(std::string_view s, std::uint64_t& out) {
    if (s.empty()) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (!is(c, chars::kDigit)) return false;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// What the headers say about the request as a whole; checked once all are in.
struct HeaderFacts {
    int hostCount = 0;
    bool hasLength = false;
    std::uint64_t length = 0;
    std::size_t codings = 0;  // transfer codings over all Transfer-Encoding lines
    bool onlyCodingIsChunked = false;
    bool expectationFailed = false;
};

Refusal applyHeader(const Header& h, HeaderFacts& facts, RequestHead& head) {
    using chars::equalsIgnoreCase;
    // The length tells most headers apart before any byte is compared.
    switch (h.name.size()) {
        case 4:
            if (!equalsIgnoreCase(h.name, "host")) break;
            if (++facts.hostCount > 1) return malformed("multiple Host headers");
            if (!chars::allOf(h.value, chars::kHost)) return malformed("malformed Host header");
            break;
        case 6:
            if (!equalsIgnoreCase(h.name, "expect")) break;
            if (!equalsIgnoreCase(h.value, "100-continue")) {
                facts.expectationFailed = true;
            } else if (head.version == Version::Http11) {
                // An HTTP/1.0 client cannot wait for an interim reply.
                head.expectContinue = true;
            }
            break;
        case 10:
            if (!equalsIgnoreCase(h.name, "connection")) break;
            return forEachListElement(h.value, [&](std::string_view option) -> Refusal {
                if (equalsIgnoreCase(option, "close")) head.connectionClose = true;
                if (equalsIgnoreCase(option, "keep-alive")) head.connectionKeepAlive = true;
                return {};
            });
        case 14:
            if (!equalsIgnoreCase(h.name, "content-length")) break;
            return forEachListElement(h.value, [&](std::string_view element) -> Refusal {
                std::uint64_t n = 0;
                if (!parseDecimal(element, n)) return malformed("malformed Content-Length");
                if (facts.hasLength && n != facts.length) {
                    return malformed("conflicting Content-Length");
                }
                facts.hasLength = true;
                facts.length = n;
                return {};
            });
        case 17:
            if (!equalsIgnoreCase(h.name, "transfer-encoding")) break;
            if (h.value.empty()) return malformed("malformed Transfer-Encoding");
            return forEachListElement(h.value, [&](std::string_view coding) -> Refusal {
                if (coding.empty()) return malformed("malformed Transfer-Encoding");
                ++facts.codings;
                facts.onlyCodingIsChunked =
                    facts.codings == 1 && equalsIgnoreCase(coding, "chunked");
                return {};
            });
        default:
            break;
    }
    return {};
}

// Reads the header line at `p` and moves `p` to the next line.
Refusal parseHeaderLine(const char*& p, const char* end, Header& out) {
    const char* const nameStart = p;
    const char* q = skip(p, chars::kToken);
    if (*q != ':') {
        if (is(*q, chars::kBlank)) {
            if (q == nameStart) return malformed("obsolete line folding");
            while (*q != ':' && *q != '\n') ++q;
            return malformed(*q == ':' ? "blank before colon" : "header line without colon");
        }
        return badByte(q, "header line without colon", "malformed header name");
    }
    if (q == nameStart) return malformed("malformed header name");
    const std::string_view name(nameStart, static_cast<std::size_t>(q - nameStart));

    const char* const valueStart = skip(q + 1, chars::kBlank);
    q = chars::skipVisible(valueStart, end, chars::kFieldValue, 0x20);
    const char* const next = pastLineEnd(q);
    if (next == nullptr) return badByte(q, {}, "control character in header value");
    const char* valueEnd = q;
    while (valueEnd > valueStart && is(valueEnd[-1], chars::kBlank)) --valueEnd;
    out =
        Header{name, std::string_view(valueStart, static_cast<std::size_t>(valueEnd - valueStart))};
    p = next;
    return {};
}

// Parses a complete head, terminator included.
Refusal parseHead(std::string_view bytes, RequestHead& head) {
    head.clear();
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    if (Refusal r = parseRequestLine(p, end, head)) return r;

    HeaderFacts facts;
    // A large head gets a list of exactly its number of lines (a small one
    // starts from room for an ordinary head, kept from request to request).
    const std::size_t lines = bytes.size() > kCountedHeadBytes
                                  ? static_cast<std::size_t>(std::count(p, end, '\n')) - 1
                                  : 0;
    head.headers.start(p, lines);
    // The empty line that ends the head is the only one after the request line.
    while (p < end && pastLineEnd(p) == nullptr) {
        const char* const lineStart = p;
        Header h;
        if (Refusal r = parseHeaderLine(p, end, h)) return r;
        head.headers.add(lineStart);
        if (Refusal r = applyHeader(h, facts, head)) return r;
    }
    head.headers.close(p);

    if (head.version == Version::Http11 && facts.hostCount == 0) {
        return malformed("missing Host header");
    }
    if (facts.codings > 0) {
        // Two framings would let two parsers disagree about where the body ends.
        if (facts.hasLength) return malformed("Content-Length with Transfer-Encoding");
        if (head.version == Version::Http10) return malformed("Transfer-Encoding on HTTP/1.0");
        if (!facts.onlyCodingIsChunked) return {501, "unsupported transfer coding"};
    }
    if (facts.expectationFailed) return {417, "unsupported expectation"};

    if (facts.codings > 0) {
        head.framing = BodyFraming::Chunked;
    } else if (facts.hasLength) {
        head.framing = BodyFraming::Length;
        head.contentLength = facts.length;
        head.bodyNotRead = facts.length > kMaxBodyBytes;
    }
    return {};
}

// The states of the chunked body scan. A size line is the size in hex, then
// any number of extensions, each ";" name [ "=" token or quoted string ] with
// blanks allowed around ";" and "=", then CRLF.
enum ChunkState : std::uint8_t {
    kChunkSize,       // hex digits of the chunk size
    kChunkSizeBlank,  // blanks after the size: ";" must follow
    kExtNameStart,    // after ";": blanks, then an extension's name
    kExtName,         // in an extension's name
    kExtNameBlank,    // blanks after a name: "=", ";" must follow
    kExtValueStart,   // after "=": blanks, then a token or a quoted string
    kExtToken,        // in a token value
    kExtQuoted,       // in a quoted string
    kExtQuotedPair,   // after a backslash in a quoted string
    kExtValueEnd,     // after a quoted string: CR, ";" or blanks
    kExtValueBlank,   // blanks after a value: ";" must follow
    kChunkSizeLF,     // CR seen on the size line
    kChunkData,       // data bytes (Chunked::remaining of them left)
    kChunkDataEnd,    // the line end after the data
    kChunkDataEndLF,  // CR seen after the data
    kTrailerStart,    // start of a trailer line, or of the final empty line
    kTrailerName,     // in a trailer field's name
    kTrailerValue,    // in a trailer field's value
    kTrailerLF,       // CR seen at the end of a trailer line
    kFinalLF,         // CR seen on the final empty line
    kChunkedDone,
};

}  // namespace

void RequestParser::reset() { *this = RequestParser{}; }

bool RequestParser::awaitingBody() const { return headParsed_; }

bool RequestParser::expectsContinue() const { return expectContinue_; }

RequestParser::HeadSearch RequestParser::findHeadEnd(std::string_view buffered) {
    // A head longer than the limit is never complete: look no further. The
    // empty lines before the request line are inside that limit too, so a
    // flood of them ends like any other head that is too long.
    const std::size_t window = std::min(buffered.size(), kMaxHeadBytes);
    const char* base = buffered.data();
    std::size_t pos = headScan_;
    while (pos < window) {
        const void* lf = std::memchr(base + pos, '\n', window - pos);
        if (lf == nullptr) {
            pos = window;
            break;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
        if (at == 0 || base[at - 1] != '\r') return HeadSearch::BareLineFeed;
        pos = at + 1;
        if (at - lineStart_ == 1) {  // an empty line
            if (lineStart_ != headStart_) {
                headLen_ = pos;
                return HeadSearch::Found;
            }
            headStart_ = pos;  // no request line yet: skip it
        }
        lineStart_ = pos;
    }
    headScan_ = pos;
    return HeadSearch::NotYet;
}

std::string_view RequestParser::headBytes(std::string_view buffered) const {
    return buffered.substr(headStart_, headLen_ - headStart_);
}

RequestParser::BodyScan RequestParser::scanChunked(std::string_view body,
                                                   std::string_view& reason) {
    Chunked& c = chunked_;
    // Bytes past the limit are never looked at: a body that has not ended
    // by then is not read at all.
    const std::size_t window = std::min(body.size(), kMaxBodyBytes);
    std::size_t pos = c.pos;
    auto fail = [&](std::string_view why) {
        reason = why;
        return BodyScan::Malformed;
    };
    auto startChunkSize = [&] {
        c.state = kChunkSize;
        c.remaining = 0;
        c.digits = 0;
    };
    // False when the chunk announced cannot end within the limit.
    auto endSizeLine = [&] {
        if (c.remaining == 0) {
            c.state = kTrailerStart;
            return true;
        }
        if (c.remaining > kMaxBodyBytes - pos) return false;
        c.state = kChunkData;
        return true;
    };

    while (c.state != kChunkedDone && pos < window) {
        if (c.state == kChunkData) {
            const std::uint64_t take = std::min<std::uint64_t>(c.remaining, window - pos);
            pos += static_cast<std::size_t>(take);
            c.remaining -= take;
            if (c.remaining == 0) c.state = kChunkDataEnd;
            continue;
        }
        const char ch = body[pos++];
        switch (c.state) {
            case kChunkSize:
                if (is(ch, chars::kHex)) {
                    if (c.digits == kMaxChunkSizeDigits) return fail("chunk size too long");
                    c.remaining = c.remaining << 4 | chars::hexValue(ch);
                    ++c.digits;
                } else if (ch == '\n') {
                    return fail(kBareLineFeed);
                } else if (c.digits == 0) {
                    return fail("malformed chunk size");
                } else if (ch == ';') {
                    c.state = kExtNameStart;
                } else if (ch == '\r') {
                    c.state = kChunkSizeLF;
                } else if (is(ch, chars::kBlank)) {
                    c.state = kChunkSizeBlank;
                } else {
                    return fail("malformed chunk size");
                }
                break;
            case kChunkSizeBlank:
                if (ch == ';') {
                    c.state = kExtNameStart;
                } else if (ch == '\n') {
                    return fail(kBareLineFeed);
                } else if (!is(ch, chars::kBlank)) {
                    return fail("malformed chunk size");
                }
                break;
            case kExtNameStart:
            case kExtValueStart:
                if (is(ch, chars::kToken)) {
                    c.state = c.state == kExtNameStart ? kExtName : kExtToken;
                } else if (ch == '"' && c.state == kExtValueStart) {
                    c.state = kExtQuoted;
                } else if (ch == '\n') {
                    return fail(kBareLineFeed);
                } else if (!is(ch, chars::kBlank)) {
                    return fail(kBadExtension);
                }
                break;
            case kExtName:
            case kExtToken:
                if (is(ch, chars::kToken)) break;
                if (ch == '=' && c.state == kExtName) {
                    c.state = kExtValueStart;
                    break;
                }
                [[fallthrough]];
            case kExtValueEnd:
                // The end of a name or a value: the line, another extension,
                // or blanks before one of those.
                if (ch == '\r') {
                    c.state = kChunkSizeLF;
                } else if (ch == ';') {
                    c.state = kExtNameStart;
                } else if (is(ch, chars::kBlank)) {
                    c.state = c.state == kExtName ? kExtNameBlank : kExtValueBlank;
                } else if (ch == '\n') {
                    return fail(kBareLineFeed);
                } else {
                    return fail(kBadExtension);
                }
                break;
            case kExtNameBlank:
            case kExtValueBlank:
                // Blanks may come before ";" or "=", never before the line end.
                if (ch == ';') {
                    c.state = kExtNameStart;
                } else if (ch == '=' && c.state == kExtNameBlank) {
                    c.state = kExtValueStart;
                } else if (ch == '\n') {
                    return fail(kBareLineFeed);
                } else if (!is(ch, chars::kBlank)) {
                    return fail(kBadExtension);
                }
                break;
            case kExtQuoted:
                if (ch == '"') {
                    c.state = kExtValueEnd;
                } else if (ch == '\\') {
                    c.state = kExtQuotedPair;
                } else if (ch == '\n') {
                    return fail(kBareLineFeed);
                } else if (!is(ch, chars::kFieldValue)) {
                    return fail(kBadExtension);
                }
                break;
            case kExtQuotedPair:
                if (ch == '\n') return fail(kBareLineFeed);
                if (!is(ch, chars::kFieldValue)) return fail(kBadExtension);
                c.state = kExtQuoted;
                break;
            case kChunkSizeLF:
                if (ch != '\n') return fail("bare CR in chunked body");
                if (!endSizeLine()) return BodyScan::TooLarge;
                break;
            case kChunkDataEnd:
                if (ch == '\r') {
                    c.state = kChunkDataEndLF;
                } else if (ch == '\n') {
                    return fail(kBareLineFeed);
                } else {
                    return fail("chunk data not followed by line end");
                }
                break;
            case kChunkDataEndLF:
                if (ch != '\n') return fail("bare CR in chunked body");
                startChunkSize();
                break;
            case kTrailerStart:
                if (ch == '\r') {
                    c.state = kFinalLF;
                    break;
                }
                if (ch == '\n') return fail(kBareLineFeed);
                if (is(ch, chars::kBlank)) return fail("obsolete line folding");
                if (!is(ch, chars::kToken)) return fail("malformed trailer field");
                c.state = kTrailerName;
                break;
            case kTrailerName:
                if (ch == ':') {
                    c.state = kTrailerValue;
                } else if (is(ch, chars::kBlank)) {
                    return fail("blank before colon");
                } else if (ch == '\n') {
                    return fail(kBareLineFeed);
                } else if (ch == '\r') {
                    return fail("trailer line without colon");
                } else if (!is(ch, chars::kToken)) {
                    return fail("malformed trailer field");
                }
                break;
            case kTrailerValue:
                if (ch == '\r') {
                    c.state = kTrailerLF;
                } else if (ch == '\n') {
                    return fail(kBareLineFeed);
                } else if (!is(ch, chars::kFieldValue)) {
                    return fail("malformed trailer field");
                }
                break;
            case kTrailerLF:
                if (ch != '\n') return fail("bare CR in chunked body");
                c.state = kTrailerStart;
                break;
            case kFinalLF:
                if (ch != '\n') return fail("bare CR in chunked body");
                c.state = kChunkedDone;
                break;
            default:
                break;
        }
    }
    c.pos = pos;
    if (c.state == kChunkedDone) return BodyScan::Done;
    return body.size() >= kMaxBodyBytes ? BodyScan::TooLarge : BodyScan::NeedMore;
}

ParseOutcome RequestParser::parse(std::string_view buffered, RequestHead& head) {
    // The buffer only grows while a request arrives; one that shrank holds
    // a new request.
    if (buffered.size() < seen_) reset();
    seen_ = buffered.size();

    bool headFilled = false;
    if (!headParsed_) {
        switch (findHeadEnd(buffered)) {
            case HeadSearch::NotYet:
                if (buffered.size() < kMaxHeadBytes) return incomplete();
                reset();
                return refused({431, "request head too large"});
            case HeadSearch::BareLineFeed:
                reset();
                return refused(malformed(kBareLineFeed));
            case HeadSearch::Found:
                break;
        }
        if (Refusal r = parseHead(headBytes(buffered), head)) {
            reset();
            return refused(r);
        }
        if (head.framing == BodyFraming::None || head.bodyNotRead) {
            const std::size_t consumed = headLen_;
            reset();
            return complete(consumed);
        }
        headFilled = true;
        headParsed_ = true;
        expectContinue_ = head.expectContinue;
        framing_ = head.framing;
        contentLength_ = head.contentLength;
    }

    const std::string_view body = buffered.substr(headLen_);
    std::size_t bodyLen = 0;
    bool bodyNotRead = false;
    if (framing_ == BodyFraming::Length) {
        if (body.size() < contentLength_) return incomplete();
        bodyLen = static_cast<std::size_t>(contentLength_);
    } else {
        std::string_view reason;
        switch (scanChunked(body, reason)) {
            case BodyScan::NeedMore:
                return incomplete();
            case BodyScan::Malformed:
                reset();
                return refused(malformed(reason));
            case BodyScan::TooLarge:
                bodyNotRead = true;
                break;
            case BodyScan::Done:
                bodyLen = chunked_.pos;
                break;
        }
    }

    // The head was valid when it came in; its bytes have not changed since.
    if (!headFilled) parseHead(headBytes(buffered), head);
    head.bodyNotRead = bodyNotRead;
    const std::size_t consumed = headLen_ + bodyLen;
    reset();
    return complete(consumed);
}

}  // namespace ruelle::http
