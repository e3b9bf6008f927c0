// Named raw requests and what the parser makes of them. Each one is also
// fed split at every byte and one byte at a time: a socket may deliver it in
// any pieces, and the outcome must not depend on them.
#include "ruelle/http/request_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "parse_feeding.hpp"
#include "ruelle/http/limits.hpp"

namespace ruelle::http {
namespace {

using namespace std::string_literals;
using feeding::Observed;
using Kind = ParseOutcome::Kind;

// The largest std::size_t, which no length or offset here can reach. As `consumed` it stands for
// the whole of `raw`, and as BodyWaitCase::bodyStart it says that no body is awaited.
constexpr std::size_t kAll = static_cast<std::size_t>(-1);

// The defaults describe a plain "GET /" over HTTP/1.1 without a body, so a row names just what
// differs from that. Designated initializers must follow the order of declaration: a field moved
// here stops the rows that name it from compiling.
struct RequestCase {
    const char* name;
    // A std::string and not a C string, because some rows hold a NUL. Their literals carry the s
    // suffix, which keeps the bytes after it: without the suffix "GET /\0 HTTP/1.1" would end at
    // "GET /" and the row would test an incomplete head.
    std::string raw;
    // A status other than 0 makes expected() ignore the fields for Complete, so a refused row has
    // no use for a method or a target, even when its raw bytes hold them.
    int status = 0;  // 0: Complete (or Incomplete when `incomplete`)
    // Compared word for word, so a row also fixes which check speaks first. The reasons in the
    // head and in trailers differ for the same bytes: "X a" is a "header line without colon" in
    // the head, but "blank before colon" in a trailer.
    std::string_view reason = {};
    // Wins over `status` in expected(). Such a row needs no other field, since an incomplete
    // outcome is compared by its kind with all the rest left at the defaults.
    bool incomplete = false;
    // Complete only.
    std::size_t consumed = kAll;
    // Kept as sent, and case counts: "OPTIONS *" is accepted, while "options *" is refused as an
    // asterisk target without OPTIONS. Any token will do as a method, "M-SEARCH!" included.
    std::string_view method = "GET";
    // The target as it stands in the request line, with scheme and authority in the absolute form.
    // A row that changes it nearly always has to change `path` too, because the two defaults are
    // separate.
    std::string_view target = "/";
    std::string_view path = "/";
    // What follows the "?", without the "?" itself. Unlike the path, its escapes are not checked,
    // so "x=%zz" comes through unchanged.
    std::string_view query = {};
    // When this is set the path is empty, since "*" names no path.
    bool asterisk = false;
    // The version changes what a head may hold. HTTP/1.0 may leave out Host but still may not
    // repeat it, has its 100-continue ignored, and is refused for any Transfer-Encoding, even one
    // that HTTP/1.1 would answer with 501.
    Version version = Version::Http11;
    // Follows the header and not the size of the body: "Content-Length: 0" is framed by Length,
    // and None is for a head with neither header.
    BodyFraming framing = BodyFraming::None;
    // Stays 0 for a chunked body, however many bytes its chunks hold. Repeated equal values count
    // as one, so "5 ,5,\t5" gives 5, and leading zeros do not matter. The largest value accepted
    // is 18446744073709551615, which fills 64 bits; one more is malformed.
    std::uint64_t contentLength = 0;
    // The outcome is then Complete as soon as the size is known, and `consumed` stops at the end
    // of the head. In the Content-Length row that is kPost.size() + 40: 16 bytes of name, colon
    // and blank, 20 digits and two CRLFs. The "hello" after it is not counted.
    bool bodyNotRead = false;
    // Says what the Connection header holds, not what the connection will do: the HTTP/1.0 rows
    // without the header leave it false. The token must match whole, so "closed" and "x-close" do
    // not set it.
    bool close = false;
    // Independent of `close`. A list that holds both tokens sets both flags, and the choice
    // between them is left to the parser's caller.
    bool keepAlive = false;
    // False for HTTP/1.0 even when the header is there. Any other expectation is refused with 417
    // under both versions, also when a good one stands before it.
    bool expectContinue = false;
};

// What a row expects, in the form that the feeding helpers observe; the
// headers are compared against the one-shot parse, not spelled out here.
Observed expected(const RequestCase& c, const Observed& whole) {
    // A new Observed is Incomplete with everything else empty, which is just what observe()
    // returns for an incomplete outcome, so that case can return it untouched.
    Observed o;
    if (c.incomplete) return o;
    // observe() copies nothing but kind, status and reason for a refusal, and Observed compares
    // all its members. Filling in the row's default method or path here would make each refused
    // row fail.
    if (c.status != 0) {
        o.kind = Kind::Refused;
        o.status = c.status;
        o.reason = std::string(c.reason);
        return o;
    }
    o.kind = Kind::Complete;
    // Most rows consume all of `raw`. The row with an extra empty line after its head shows the
    // other case: 20 bytes are fed, but the head ends after 18, and the last CRLF is left for the
    // next request.
    o.consumed = c.consumed == kAll ? c.raw.size() : c.consumed;
    o.method = std::string(c.method);
    o.target = std::string(c.target);
    o.path = std::string(c.path);
    o.query = std::string(c.query);
    o.asterisk = c.asterisk;
    o.version = c.version;
    o.framing = c.framing;
    o.contentLength = c.contentLength;
    o.bodyNotRead = c.bodyNotRead;
    o.connectionClose = c.close;
    o.connectionKeepAlive = c.keepAlive;
    o.expectContinue = c.expectContinue;
    // Taken over from the one-shot parse, so comparing that parse with its row says nothing about
    // headers. They are checked when the split parses are compared with `whole`, and by content in
    // HeadersKeepTheirOrderAndLoseSurroundingBlanks.
    o.headers = whole.headers;
    return o;
}

// Ends after the Host line, without the empty line, so a row can add header lines and must then
// close the head itself. Host is there because an HTTP/1.1 head without it is refused.
const std::string kGet = "GET / HTTP/1.1\r\nHost: a\r\n";
// Open at the end like kGet. Its size of 26 bytes is the base from which rows work out where a
// head ends, so they use kPost.size() and stay right if the text changes.
const std::string kPost = "POST / HTTP/1.1\r\nHost: a\r\n";
// Unlike kGet and kPost this head is already closed by its empty line: whatever a row adds is
// body, starting with the first chunk size. A header line added here would be read as a chunk
// size.
const std::string kChunked = "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";
// Built from kPost, which must be defined above it: objects at namespace scope in one file are
// initialized from top to bottom. The tables below rely on the same order.
const std::string kExpectPost = kPost + "Expect: 100-continue\r\n";

// Makes heads with many lines and few bytes. 2,000 lines of "X:\r\n" come to 8,000 bytes, far
// below kMaxHeadBytes, so a row built with it would fail if the parser counted lines.
std::string repeated(std::string_view line, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += line;
    return out;
}

// Several rows hold two faults and fix which one is reported. A bare LF comes first, then the
// request line with method, version and target in that order, then the header lines from top to
// bottom. Next come the checks on the head as a whole, such as a missing Host, then an unsupported
// coding, and last the expectation. So "GET /%zz HTTP/2.0" gives 505 and not the bad escape. A
// change to the order of the parser's checks shows up here even when each check still works.
const RequestCase kCases[] = {
    // Well-formed heads.
    {.name = "simple GET", .raw = kGet + "\r\n"},
    {.name = "HTTP/1.0 without Host", .raw = "GET / HTTP/1.0\r\n\r\n", .version = Version::Http10},
    {.name = "HTTP/1.0 with Host",
     .raw = "GET / HTTP/1.0\r\nHost: a\r\n\r\n",
     .version = Version::Http10},
    {.name = "other token methods",
     .raw = "M-SEARCH! / HTTP/1.1\r\nHost: a\r\n\r\n",
     .method = "M-SEARCH!"},
    {.name = "query",
     .raw = "GET /a-propos/?x=1 HTTP/1.1\r\nHost: a\r\n\r\n",
     .target = "/a-propos/?x=1",
     .path = "/a-propos/",
     .query = "x=1"},
    {.name = "bad escape in the query is not checked",
     .raw = "GET /a?x=%zz HTTP/1.1\r\nHost: a\r\n\r\n",
     .target = "/a?x=%zz",
     .path = "/a",
     .query = "x=%zz"},
    {.name = "absolute form",
     .raw = "GET http://quorel.example/a-propos/?x=1 HTTP/1.1\r\nHost: quorel.example\r\n\r\n",
     .target = "http://quorel.example/a-propos/?x=1",
     .path = "/a-propos/",
     .query = "x=1"},
    {.name = "absolute form without a path",
     .raw = "GET http://h HTTP/1.1\r\nHost: h\r\n\r\n",
     .target = "http://h",
     .path = ""},
    {.name = "OPTIONS *",
     .raw = "OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n",
     .method = "OPTIONS",
     .target = "*",
     .path = "",
     .asterisk = true},
    {.name = "raw bytes above 127 in the target",
     .raw = "GET /caf\xC3\xA9 HTTP/1.1\r\nHost: a\r\n\r\n",
     .target = "/caf\xC3\xA9",
     .path = "/caf\xC3\xA9"},
    {.name = "lower-case escapes",
     .raw = "GET /caf%c3%a9 HTTP/1.1\r\nHost: a\r\n\r\n",
     .target = "/caf%c3%a9",
     .path = "/caf%c3%a9"},
    {.name = "every visible byte in the target",
     .raw = "GET /!\"#$&'()*+,-.:;<=>@[\\]^_`{|}~ HTTP/1.1\r\nHost: a\r\n\r\n",
     .target = "/!\"#$&'()*+,-.:;<=>@[\\]^_`{|}~",
     .path = "/!\"#$&'()*+,-.:;<=>@[\\]^_`{|}~"},
    {.name = "empty Host value", .raw = "GET / HTTP/1.1\r\nHost:\r\n\r\n"},
    {.name = "Host of blanks only", .raw = "GET / HTTP/1.1\r\nHost: \t \r\n\r\n"},
    {.name = "Host with port", .raw = "GET / HTTP/1.1\r\nHost: quorel.example:8080\r\n\r\n"},
    {.name = "Host IPv6 literal with zone",
     .raw = "GET / HTTP/1.1\r\nhost: [fe80::1%25eth0]:8080\r\n\r\n"},
    {.name = "obs-text in a header value", .raw = kGet + "X-Name: caf\xC3\xA9\r\n\r\n"},
    {.name = "tab inside a header value", .raw = kGet + "X: a\tb\r\n\r\n"},
    {.name = "empty header value", .raw = kGet + "X:\r\n\r\n"},
    {.name = "Connection close", .raw = kGet + "Connection: close\r\n\r\n", .close = true},
    {.name = "Connection keep-alive, any case",
     .raw = "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n",
     .version = Version::Http10,
     .keepAlive = true},
    {.name = "Connection list with both",
     .raw = kGet + "Connection: upgrade,, CLOSE ,keep-alive\r\n\r\n",
     .close = true,
     .keepAlive = true},
    {.name = "Connection over two lines",
     .raw = kGet + "Connection: te\r\nconnection: close\r\n\r\n",
     .close = true},
    {.name = "Connection token that only contains close",
     .raw = kGet + "Connection: closed, x-close\r\n\r\n"},
    {.name = "Expect 100-continue",
     .raw = kGet + "Expect: 100-continue\r\n\r\n",
     .expectContinue = true},
    {.name = "Expect 100-continue, any case, blanks around",
     .raw = kGet + "expect:  100-Continue \r\n\r\n",
     .expectContinue = true},
    {.name = "Expect 100-continue ignored on HTTP/1.0",
     .raw = "GET / HTTP/1.0\r\nExpect: 100-continue\r\n\r\n",
     .version = Version::Http10},

    // Bodies framed by Content-Length.
    {.name = "Content-Length 0",
     .raw = kPost + "Content-Length: 0\r\n\r\n",
     .method = "POST",
     .framing = BodyFraming::Length},
    {.name = "Content-Length body",
     .raw = kPost + "Content-Length: 5\r\n\r\nhello",
     .method = "POST",
     .framing = BodyFraming::Length,
     .contentLength = 5},
    {.name = "Content-Length body incomplete",
     .raw = kPost + "Content-Length: 5\r\n\r\nhel",
     .incomplete = true},
    {.name = "Content-Length leading zeros",
     .raw = kPost + "Content-Length: 005\r\n\r\nhello",
     .method = "POST",
     .framing = BodyFraming::Length,
     .contentLength = 5},
    {.name = "Content-Length repeated on two lines",
     .raw = kPost + "Content-Length: 5\r\nContent-Length: 05\r\n\r\nhello",
     .method = "POST",
     .framing = BodyFraming::Length,
     .contentLength = 5},
    {.name = "Content-Length repeated in a list",
     .raw = kPost + "Content-Length: 5 ,5,\t5\r\n\r\nhello",
     .method = "POST",
     .framing = BodyFraming::Length,
     .contentLength = 5},
    {.name = "Content-Length largest value: body not read",
     .raw = kPost + "Content-Length: 18446744073709551615\r\n\r\nhello",
     .consumed = kPost.size() + 40,
     .method = "POST",
     .framing = BodyFraming::Length,
     .contentLength = 18446744073709551615u,
     .bodyNotRead = true},
    {.name = "Content-Length on HTTP/1.0",
     .raw = "POST / HTTP/1.0\r\nContent-Length: 2\r\n\r\nhi",
     .method = "POST",
     .version = Version::Http10,
     .framing = BodyFraming::Length,
     .contentLength = 2},

    // Chunked bodies.
    {.name = "chunked",
     .raw = kChunked + "5\r\nhello\r\n0\r\n\r\n",
     .method = "POST",
     .framing = BodyFraming::Chunked},
    {.name = "chunked, empty body",
     .raw = kChunked + "0\r\n\r\n",
     .method = "POST",
     .framing = BodyFraming::Chunked},
    {.name = "chunked, any case, blanks around",
     .raw = kPost + "Transfer-Encoding: \tChunKed \r\n\r\n0\r\n\r\n",
     .method = "POST",
     .framing = BodyFraming::Chunked},
    {.name = "chunked, several chunks, hex of both cases",
     .raw = kChunked + "a\r\n0123456789\r\nB\r\nabcdefghijk\r\n000\r\n\r\n",
     .method = "POST",
     .framing = BodyFraming::Chunked},
    {.name = "chunked, sixteen digits of chunk size",
     .raw = kChunked + "0000000000000003\r\nabc\r\n0\r\n\r\n",
     .method = "POST",
     .framing = BodyFraming::Chunked},
    {.name = "chunked with extensions",
     .raw = kChunked + "5;name=value;q=\"a b\"\r\nhello\r\n0;last\r\n\r\n",
     .method = "POST",
     .framing = BodyFraming::Chunked},
    {.name = "chunked, extension without a value",
     .raw = kChunked + "5;a\r\nhello\r\n0\r\n\r\n",
     .method = "POST",
     .framing = BodyFraming::Chunked},
    {.name = "chunked, blanks and tabs around ';' and '='",
     .raw = kChunked + "5 ; a = b\r\nhello\r\n0\t;\tx\t=\t\"y\"\t;  z\r\n\r\n",
     .method = "POST",
     .framing = BodyFraming::Chunked},
    {.name = "chunked, quoted extension values with escapes",
     .raw = kChunked + "5;a=\"q\\\"x\"\r\nhello\r\n0;b=\"\\\\\";c=\"\\\xff\t\xe9\"\r\n\r\n",
     .method = "POST",
     .framing = BodyFraming::Chunked},
    {.name = "chunked, ';' and '=' inside a quoted extension value",
     .raw = kChunked + "5;a=\"x;y=z\";b\r\nhello\r\n0\r\n\r\n",
     .method = "POST",
     .framing = BodyFraming::Chunked},
    {.name = "chunked, several extensions",
     .raw = kChunked + "5;a;b=c;d=\"e f\";g;h=!#$%&'*+-.^_`|~\r\nhello\r\n0\r\n\r\n",
     .method = "POST",
     .framing = BodyFraming::Chunked},
    {.name = "chunked with trailers",
     .raw = kChunked + "5\r\nhello\r\n0\r\nX-Sum: 12\r\nX-Empty:\r\nX-Tab:\ta\t\r\n\r\n",
     .method = "POST",
     .framing = BodyFraming::Chunked},
    {.name = "chunked body incomplete",
     .raw = kChunked + "5\r\nhello\r\n0\r\n",
     .incomplete = true},
    {.name = "chunked body incomplete in a trailer",
     .raw = kChunked + "0\r\nX-Sum: 1",
     .incomplete = true},
    {.name = "chunked, huge chunk size: body not read",
     .raw = kChunked + "ffffffffffffffff\r\nabc",
     .consumed = kChunked.size(),
     .method = "POST",
     .framing = BodyFraming::Chunked,
     .bodyNotRead = true},

    // Incomplete heads.
    {.name = "nothing yet", .raw = "", .incomplete = true},
    {.name = "head without its empty line", .raw = kGet, .incomplete = true},
    {.name = "CR CR LF is not an empty line", .raw = kGet + "\r\r\n", .incomplete = true},

    // Empty lines before the request line are skipped, and consumed with it.
    {.name = "empty line before the request line", .raw = "\r\n" + kGet + "\r\n"},
    {.name = "several empty lines before the request line", .raw = "\r\n\r\n\r\n" + kGet + "\r\n"},
    {.name = "empty lines before a request with a body",
     .raw = "\r\n\r\n" + kPost + "Content-Length: 5\r\n\r\nhello",
     .method = "POST",
     .framing = BodyFraming::Length,
     .contentLength = 5},
    {.name = "empty line before a chunked request",
     .raw = "\r\n" + kChunked + "5\r\nhello\r\n0\r\n\r\n",
     .method = "POST",
     .framing = BodyFraming::Chunked},
    {.name = "only empty lines so far", .raw = "\r\n\r\n", .incomplete = true},
    {.name = "an empty line after a head is not consumed with it",
     .raw = "GET / HTTP/1.0\r\n\r\n\r\n",
     .consumed = 18,
     .version = Version::Http10},
    {.name = "line of blanks before the request line",
     .raw = " \r\n" + kGet + "\r\n",
     .status = 400,
     .reason = "malformed request line"},
    {.name = "bare CR before the request line",
     .raw = "\r" + kGet + "\r\n",
     .status = 400,
     .reason = "bare CR in request head"},

    // A line of the head ends in CRLF, never in LF alone.
    {.name = "bare LF as the request line",
     .raw = "\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF after an empty line before the request line",
     .raw = "\r\n\n" + kGet + "\r\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF ending the request line",
     .raw = "GET / HTTP/1.1\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF ending a header line",
     .raw = kGet + "X: a\n\r\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF as the final empty line",
     .raw = kGet + "\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF line ends",
     .raw = "GET / HTTP/1.1\nHost: a\n\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "CRLF then bare LF",
     .raw = "GET / HTTP/1.1\r\nHost: a\n\r\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF then CRLF",
     .raw = "GET / HTTP/1.1\nHost: a\r\n\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF refused before the head is whole",
     .raw = "GET / HTTP/1.1\nHo",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF decides before the bytes of its line",
     .raw = "G@T /%zz HTTP/9.9\n\r\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF decides before the lines above it",
     .raw = kGet + "X a\r\nY: b\n\r\n",
     .status = 400,
     .reason = "line end without CR"},

    // A head and its trailers are bounded by their bytes only, however many
    // lines those make (head_limits_test.cpp goes up to the limits).
    {.name = "thousands of header fields", .raw = kGet + repeated("X:\r\n", 2000) + "\r\n"},
    {.name = "a bad line after a thousand header fields is refused for what it holds",
     .raw = kGet + repeated("X:\r\n", 1000) + "X a\r\n\r\n",
     .status = 400,
     .reason = "header line without colon"},
    {.name = "thousands of trailer fields",
     .raw = kChunked + "0\r\n" + repeated("T:\r\n", 2000) + "\r\n",
     .method = "POST",
     .framing = BodyFraming::Chunked},
    {.name = "a bad line after a thousand trailer fields is refused for what it holds",
     .raw = kChunked + "0\r\n" + repeated("T:\r\n", 1000) + " folded\r\n\r\n",
     .status = 400,
     .reason = "obsolete line folding"},

    // The request line.
    {.name = "request line without blanks",
     .raw = "GET\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed request line"},
    {.name = "request line without version",
     .raw = "GET /\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed request line"},
    {.name = "two blanks after the method",
     .raw = "GET  / HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed request line"},
    {.name = "blank before the method",
     .raw = " GET / HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed request line"},
    {.name = "two blanks before the version",
     .raw = "GET /  HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed HTTP version"},
    {.name = "blank after the version",
     .raw = "GET / HTTP/1.1 \r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed HTTP version"},
    {.name = "tab as separator",
     .raw = "GET\t/ HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed method"},
    {.name = "tab inside the method",
     .raw = "G\tT / HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed method"},
    {.name = "method not a token",
     .raw = "G(T / HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed method"},
    {.name = "method with a byte above 127",
     .raw = "G\xC3\xA9T / HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed method"},
    {.name = "version in lower case",
     .raw = "GET / http/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed HTTP version"},
    {.name = "version with two minor digits",
     .raw = "GET / HTTP/1.10\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed HTTP version"},
    {.name = "version without minor",
     .raw = "GET / HTTP/1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed HTTP version"},
    {.name = "version with a letter",
     .raw = "GET / HTTP/1.x\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed HTTP version"},
    {.name = "HTTP/2.0",
     .raw = "GET / HTTP/2.0\r\nHost: a\r\n\r\n",
     .status = 505,
     .reason = "unsupported HTTP version"},
    {.name = "HTTP/0.9",
     .raw = "GET / HTTP/0.9\r\n\r\n",
     .status = 505,
     .reason = "unsupported HTTP version"},
    {.name = "HTTP/1.2",
     .raw = "GET / HTTP/1.2\r\nHost: a\r\n\r\n",
     .status = 505,
     .reason = "unsupported HTTP version"},
    {.name = "bad method before bad version",
     .raw = "G@T / HTTP/2.0\r\n\r\n",
     .status = 400,
     .reason = "malformed method"},
    {.name = "unsupported version before bad target",
     .raw = "GET /%zz HTTP/2.0\r\n\r\n",
     .status = 505,
     .reason = "unsupported HTTP version"},
    {.name = "unsupported version before bad headers",
     .raw = "GET / HTTP/3.0\r\nHost a\r\n\r\n",
     .status = 505,
     .reason = "unsupported HTTP version"},

    // The target.
    {.name = "control byte in the target",
     .raw = "GET /a\x01z HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "control byte in request target"},
    {.name = "DEL in the target",
     .raw = "GET /a\x7fz HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "control byte in request target"},
    {.name = "tab in the target",
     .raw = "GET /a\tb HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "control byte in request target"},
    {.name = "blank in the target",
     .raw = "GET /a b HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed HTTP version"},
    {.name = "relative target",
     .raw = "GET a-propos HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed request target"},
    {.name = "authority form",
     .raw = "CONNECT a:443 HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed request target"},
    {.name = "absolute form with empty authority",
     .raw = "GET http:///x HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "malformed request target"},
    {.name = "userinfo in the authority",
     .raw = "GET http://user@h/ HTTP/1.1\r\nHost: h\r\n\r\n",
     .status = 400,
     .reason = "malformed authority"},
    {.name = "asterisk with GET",
     .raw = "GET * HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "asterisk target without OPTIONS"},
    {.name = "asterisk with options in lower case",
     .raw = "options * HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "asterisk target without OPTIONS"},
    {.name = "bad escape in the path",
     .raw = "GET /%zz HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "bad percent escape in path"},
    {.name = "lone percent at the end of the path",
     .raw = "GET /actualite/% HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "bad percent escape in path"},
    {.name = "half an escape before the query",
     .raw = "GET /a%4?x HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "bad percent escape in path"},
    {.name = "bad escape in an absolute-form path",
     .raw = "GET http://h/%g1 HTTP/1.1\r\nHost: h\r\n\r\n",
     .status = 400,
     .reason = "bad percent escape in path"},

    // NUL and bare CR, anywhere in the head.
    {.name = "NUL in the target",
     .raw = "GET /\0 HTTP/1.1\r\nHost: a\r\n\r\n"s,
     .status = 400,
     .reason = "NUL in request head"},
    {.name = "NUL in a header name",
     .raw = kGet + "X\0: a\r\n\r\n"s,
     .status = 400,
     .reason = "NUL in request head"},
    {.name = "NUL in a header value",
     .raw = kGet + "X: a\0b\r\n\r\n"s,
     .status = 400,
     .reason = "NUL in request head"},
    {.name = "NUL alone on a line",
     .raw = kGet + "\0\r\n\r\n"s,
     .status = 400,
     .reason = "NUL in request head"},
    {.name = "bare CR in the request line",
     .raw = "GET /\r HTTP/1.1\r\nHost: a\r\n\r\n",
     .status = 400,
     .reason = "bare CR in request head"},
    {.name = "bare CR ending the request line",
     .raw = "GET / HTTP/1.1\rHost: a\r\n\r\n",
     .status = 400,
     .reason = "bare CR in request head"},
    {.name = "bare CR in a header value",
     .raw = kGet + "X: a\rb\r\n\r\n",
     .status = 400,
     .reason = "bare CR in request head"},
    {.name = "CR CR LF ending a header",
     .raw = kGet + "X: a\r\r\n\r\n",
     .status = 400,
     .reason = "bare CR in request head"},
    {.name = "CR CR LF as the last line",
     .raw = kGet + "\r\r\n\r\n",
     .status = 400,
     .reason = "bare CR in request head"},

    // Header lines.
    {.name = "obs-fold with a blank",
     .raw = kGet + "X: a\r\n b\r\n\r\n",
     .status = 400,
     .reason = "obsolete line folding"},
    {.name = "obs-fold with a tab",
     .raw = kGet + "X: a\r\n\tb\r\n\r\n",
     .status = 400,
     .reason = "obsolete line folding"},
    {.name = "first header line folded",
     .raw = "GET / HTTP/1.1\r\n Host: a\r\n\r\n",
     .status = 400,
     .reason = "obsolete line folding"},
    {.name = "header line without colon",
     .raw = kGet + "X a\r\n\r\n",
     .status = 400,
     .reason = "header line without colon"},
    {.name = "blank before colon",
     .raw = "GET / HTTP/1.1\r\nHost : a\r\n\r\n",
     .status = 400,
     .reason = "blank before colon"},
    {.name = "tab before colon",
     .raw = kGet + "X\t: a\r\n\r\n",
     .status = 400,
     .reason = "blank before colon"},
    {.name = "blank inside a name",
     .raw = kGet + "X Y: a\r\n\r\n",
     .status = 400,
     .reason = "blank before colon"},
    {.name = "empty header name",
     .raw = kGet + ": a\r\n\r\n",
     .status = 400,
     .reason = "malformed header name"},
    {.name = "header name not a token",
     .raw = kGet + "X(Y): a\r\n\r\n",
     .status = 400,
     .reason = "malformed header name"},
    {.name = "header name with a byte above 127",
     .raw = kGet + "\xC3\xA9: a\r\n\r\n",
     .status = 400,
     .reason = "malformed header name"},
    {.name = "control byte in a header value",
     .raw = kGet + "X: a\x01z\r\n\r\n",
     .status = 400,
     .reason = "control character in header value"},
    {.name = "DEL in a header value",
     .raw = kGet + "X: a\x7f\r\n\r\n",
     .status = 400,
     .reason = "control character in header value"},
    {.name = "headers checked in order",
     .raw = kGet + "X a\r\nY: \x01\r\n\r\n",
     .status = 400,
     .reason = "header line without colon"},

    // Host.
    {.name = "HTTP/1.1 without Host",
     .raw = "GET / HTTP/1.1\r\nX: a\r\n\r\n",
     .status = 400,
     .reason = "missing Host header"},
    {.name = "two Host headers",
     .raw = kGet + "Host: a\r\n\r\n",
     .status = 400,
     .reason = "multiple Host headers"},
    {.name = "two Host headers on HTTP/1.0",
     .raw = "GET / HTTP/1.0\r\nHost: a\r\nHOST: b\r\n\r\n",
     .status = 400,
     .reason = "multiple Host headers"},
    {.name = "blank inside Host",
     .raw = "GET / HTTP/1.1\r\nHost: a b\r\n\r\n",
     .status = 400,
     .reason = "malformed Host header"},
    {.name = "slash in Host",
     .raw = "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n",
     .status = 400,
     .reason = "malformed Host header"},
    {.name = "userinfo in Host",
     .raw = "GET / HTTP/1.1\r\nHost: u@a\r\n\r\n",
     .status = 400,
     .reason = "malformed Host header"},
    {.name = "quote in Host",
     .raw = "GET / HTTP/1.1\r\nHost: \"a\"\r\n\r\n",
     .status = 400,
     .reason = "malformed Host header"},
    {.name = "byte above 127 in Host",
     .raw = "GET / HTTP/1.1\r\nHost: caf\xC3\xA9\r\n\r\n",
     .status = 400,
     .reason = "malformed Host header"},
    {.name = "missing Host checked after the header lines",
     .raw = "GET / HTTP/1.1\r\nX a\r\n\r\n",
     .status = 400,
     .reason = "header line without colon"},

    // Content-Length.
    {.name = "Content-Length not digits",
     .raw = kPost + "Content-Length: abc\r\n\r\n",
     .status = 400,
     .reason = "malformed Content-Length"},
    {.name = "Content-Length with plus",
     .raw = kPost + "Content-Length: +5\r\n\r\nhello",
     .status = 400,
     .reason = "malformed Content-Length"},
    {.name = "Content-Length negative",
     .raw = kPost + "Content-Length: -1\r\n\r\n",
     .status = 400,
     .reason = "malformed Content-Length"},
    {.name = "Content-Length hex",
     .raw = kPost + "Content-Length: 0x5\r\n\r\nhello",
     .status = 400,
     .reason = "malformed Content-Length"},
    {.name = "Content-Length with a blank inside",
     .raw = kPost + "Content-Length: 1 2\r\n\r\n",
     .status = 400,
     .reason = "malformed Content-Length"},
    {.name = "Content-Length empty",
     .raw = kPost + "Content-Length:\r\n\r\n",
     .status = 400,
     .reason = "malformed Content-Length"},
    {.name = "Content-Length empty list element",
     .raw = kPost + "Content-Length: 5,\r\n\r\n",
     .status = 400,
     .reason = "malformed Content-Length"},
    {.name = "Content-Length overflows",
     .raw = kPost + "Content-Length: 18446744073709551616\r\n\r\n",
     .status = 400,
     .reason = "malformed Content-Length"},
    {.name = "Content-Length far too long",
     .raw = kPost + "Content-Length: 000000000000000000000000000001\r\n\r\nx",
     .method = "POST",
     .framing = BodyFraming::Length,
     .contentLength = 1},
    {.name = "Content-Length twice, different",
     .raw = kPost + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
     .status = 400,
     .reason = "conflicting Content-Length"},
    {.name = "Content-Length list, different",
     .raw = kPost + "Content-Length: 5, 6\r\n\r\n",
     .status = 400,
     .reason = "conflicting Content-Length"},

    // Transfer-Encoding.
    {.name = "Content-Length and Transfer-Encoding",
     .raw = kPost + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
     .status = 400,
     .reason = "Content-Length with Transfer-Encoding"},
    {.name = "Transfer-Encoding and Content-Length",
     .raw = kPost + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
     .status = 400,
     .reason = "Content-Length with Transfer-Encoding"},
    {.name = "Transfer-Encoding on HTTP/1.0",
     .raw = "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
     .status = 400,
     .reason = "Transfer-Encoding on HTTP/1.0"},
    {.name = "unsupported coding on HTTP/1.0",
     .raw = "POST / HTTP/1.0\r\nTransfer-Encoding: gzip\r\n\r\n",
     .status = 400,
     .reason = "Transfer-Encoding on HTTP/1.0"},
    {.name = "Transfer-Encoding empty",
     .raw = kPost + "Transfer-Encoding:\r\n\r\n",
     .status = 400,
     .reason = "malformed Transfer-Encoding"},
    {.name = "Transfer-Encoding empty list element",
     .raw = kPost + "Transfer-Encoding: chunked,\r\n\r\n",
     .status = 400,
     .reason = "malformed Transfer-Encoding"},
    {.name = "gzip",
     .raw = kPost + "Transfer-Encoding: gzip\r\n\r\n",
     .status = 501,
     .reason = "unsupported transfer coding"},
    {.name = "identity",
     .raw = kPost + "Transfer-Encoding: identity\r\n\r\n",
     .status = 501,
     .reason = "unsupported transfer coding"},
    {.name = "gzip, chunked",
     .raw = kPost + "Transfer-Encoding: gzip, chunked\r\n\r\n",
     .status = 501,
     .reason = "unsupported transfer coding"},
    {.name = "chunked, chunked",
     .raw = kPost + "Transfer-Encoding: chunked, chunked\r\n\r\n",
     .status = 501,
     .reason = "unsupported transfer coding"},
    {.name = "chunked on two lines",
     .raw = kPost + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
     .status = 501,
     .reason = "unsupported transfer coding"},
    {.name = "gzip then chunked on two lines",
     .raw = kPost + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n",
     .status = 501,
     .reason = "unsupported transfer coding"},
    {.name = "chunked with a parameter",
     .raw = kPost + "Transfer-Encoding: chunked;q=1\r\n\r\n",
     .status = 501,
     .reason = "unsupported transfer coding"},
    {.name = "malformed header after an unsupported coding",
     .raw = kPost + "Transfer-Encoding: gzip\r\nX a\r\n\r\n",
     .status = 400,
     .reason = "header line without colon"},

    // Expect.
    {.name = "Expect other than 100-continue",
     .raw = kGet + "Expect: 200-ok\r\n\r\n",
     .status = 417,
     .reason = "unsupported expectation"},
    {.name = "Expect empty",
     .raw = kGet + "Expect:\r\n\r\n",
     .status = 417,
     .reason = "unsupported expectation"},
    {.name = "Expect list",
     .raw = kGet + "Expect: 100-continue, x\r\n\r\n",
     .status = 417,
     .reason = "unsupported expectation"},
    {.name = "Expect good then bad",
     .raw = kGet + "Expect: 100-continue\r\nExpect: x\r\n\r\n",
     .status = 417,
     .reason = "unsupported expectation"},
    {.name = "Expect on HTTP/1.0",
     .raw = "GET / HTTP/1.0\r\nExpect: x\r\n\r\n",
     .status = 417,
     .reason = "unsupported expectation"},
    {.name = "malformed before unsupported expectation",
     .raw = "GET / HTTP/1.1\r\nExpect: x\r\n\r\n",
     .status = 400,
     .reason = "missing Host header"},
    {.name = "unsupported coding before unsupported expectation",
     .raw = kPost + "Expect: x\r\nTransfer-Encoding: gzip\r\n\r\n",
     .status = 501,
     .reason = "unsupported transfer coding"},

    // Malformed chunked bodies.
    {.name = "chunk size not hex",
     .raw = kChunked + "zz\r\n",
     .status = 400,
     .reason = "malformed chunk size"},
    {.name = "chunk size missing",
     .raw = kChunked + "\r\n",
     .status = 400,
     .reason = "malformed chunk size"},
    {.name = "chunk size negative",
     .raw = kChunked + "-5\r\n",
     .status = 400,
     .reason = "malformed chunk size"},
    {.name = "chunk size with 0x",
     .raw = kChunked + "0x5\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk size"},
    {.name = "blank after chunk size",
     .raw = kChunked + "5 \r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk size"},
    {.name = "blank before chunk size",
     .raw = kChunked + " 5\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk size"},
    {.name = "extension without chunk size",
     .raw = kChunked + ";x\r\n",
     .status = 400,
     .reason = "malformed chunk size"},
    {.name = "seventeen digits of chunk size",
     .raw = kChunked + "00000000000000005\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "chunk size too long"},
    {.name = "bare CR after chunk size",
     .raw = kChunked + "5\rhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "bare CR in chunked body"},
    {.name = "control byte in a chunk extension",
     .raw = kChunked + "5;a\x01\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "NUL in a chunk extension",
     .raw = kChunked + "5;\0\r\nhello\r\n0\r\n\r\n"s,
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "chunk extension without a name",
     .raw = kChunked + "5;\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "empty chunk extension between two",
     .raw = kChunked + "5;a;;b\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "chunk extension ending in ';'",
     .raw = kChunked + "5;a=b;\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "chunk extension name not a token",
     .raw = kChunked + "5;bad[=x\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "chunk extension value without a name",
     .raw = kChunked + "5;=x\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "chunk extension with '=' and no value",
     .raw = kChunked + "5;a=\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "chunk extension value not a token",
     .raw = kChunked + "5;a=b=c\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "chunk extension with two words",
     .raw = kChunked + "5;a b\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "chunk extension value of two words",
     .raw = kChunked + "5;a=b c\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "blank before the end of a chunk extension",
     .raw = kChunked + "5;a=b \r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "blank after a chunk extension name, then the line end",
     .raw = kChunked + "5;a\t\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "unterminated quoted chunk extension value",
     .raw = kChunked + "5;a=\"unterminated\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "bytes after a quoted chunk extension value",
     .raw = kChunked + "5;a=\"x\"y\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "control byte in a quoted chunk extension value",
     .raw = kChunked + "5;a=\"x\x01\"\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "escaped CR in a quoted chunk extension value",
     .raw = kChunked + "5;a=\"\\\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "malformed extension on the last chunk",
     .raw = kChunked + "0;a=\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk extension"},
    {.name = "blank after chunk size without an extension",
     .raw = kChunked + "5 x\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "malformed chunk size"},
    {.name = "bare LF in a quoted chunk extension value",
     .raw = kChunked + "5;a=\"x\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "chunk data longer than its size",
     .raw = kChunked + "5\r\nhello!\r\n0\r\n\r\n",
     .status = 400,
     .reason = "chunk data not followed by line end"},
    {.name = "chunk data shorter than its size",
     .raw = kChunked + "7\r\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "chunk data not followed by line end"},
    {.name = "bare CR after chunk data",
     .raw = kChunked + "5\r\nhello\rX0\r\n\r\n",
     .status = 400,
     .reason = "bare CR in chunked body"},
    {.name = "bare LF after chunk size",
     .raw = kChunked + "5\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF after a chunk extension",
     .raw = kChunked + "5;a=b\nhello\r\n0\r\n\r\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF after chunk data",
     .raw = kChunked + "5\r\nhello\n0\r\n\r\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF where a chunk size belongs",
     .raw = kChunked + "5\r\nhello\r\n\n0\r\n\r\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF after the last chunk size",
     .raw = kChunked + "0\n\r\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF after a trailer name",
     .raw = kChunked + "0\r\nX\n\r\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF ending a trailer line",
     .raw = kChunked + "0\r\nX: a\n\r\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF as the final line",
     .raw = kChunked + "0\r\n\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF as the final line after a trailer",
     .raw = kChunked + "0\r\nX: a\r\n\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "bare LF everywhere in a chunked body",
     .raw = kChunked + "5;x\nhello\n0\nX: y\n\n",
     .status = 400,
     .reason = "line end without CR"},
    {.name = "trailer folded",
     .raw = kChunked + "0\r\nX: a\r\n b\r\n\r\n",
     .status = 400,
     .reason = "obsolete line folding"},
    {.name = "trailer without colon",
     .raw = kChunked + "0\r\nX a\r\n\r\n",
     .status = 400,
     .reason = "blank before colon"},
    {.name = "trailer name alone",
     .raw = kChunked + "0\r\nX\r\n\r\n",
     .status = 400,
     .reason = "trailer line without colon"},
    {.name = "trailer with blank before colon",
     .raw = kChunked + "0\r\nX : a\r\n\r\n",
     .status = 400,
     .reason = "blank before colon"},
    {.name = "trailer with empty name",
     .raw = kChunked + "0\r\n: a\r\n\r\n",
     .status = 400,
     .reason = "malformed trailer field"},
    {.name = "NUL in a trailer value",
     .raw = kChunked + "0\r\nX: a\0\r\n\r\n"s,
     .status = 400,
     .reason = "malformed trailer field"},
    {.name = "NUL in a trailer name",
     .raw = kChunked + "0\r\nX\0: a\r\n\r\n"s,
     .status = 400,
     .reason = "malformed trailer field"},
    {.name = "bare CR in a trailer value",
     .raw = kChunked + "0\r\nX: a\rb\r\n\r\n",
     .status = 400,
     .reason = "bare CR in chunked body"},
    {.name = "bare CR on the final line",
     .raw = kChunked + "0\r\n\rX",
     .status = 400,
     .reason = "bare CR in chunked body"},
};

// Each row is parsed in one call and compared with what it expects; the other ways of delivery are
// then compared with that first result. The work grows with the square of the length: for the row
// with 2,000 header fields, some 8,000 bytes, feeding byte by byte copies about 32 million bytes.
// Much longer rows would slow this test down badly.
TEST(RequestParser, NamedRequestsGiveTheSameOutcomeHoweverTheyArrive) {
    for (const RequestCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The reference for the rest of the loop: a new parser that sees all the bytes at once and
        // so has no earlier state to resume from.
        const Observed whole = feeding::parseWhole(c.raw);
        const Observed want = expected(c, whole);
        EXPECT_EQ(whole, want);
        // Cuts run from 1 to size - 1, since a cut at either end would leave one piece empty.
        // Written as `cut < size` the loop also copes with the empty row and the row of one byte,
        // for which it does not run.
        for (std::size_t cut = 1; cut < c.raw.size(); ++cut) {
            // If the first piece already gives an outcome, parseSplitAt returns that one, so an
            // early refusal must be the same as the one for all the bytes. This is why "X a" above
            // a line with a bare LF has to stay Incomplete at first: a parser that refused it as
            // soon as its line ended would give another reason than the one-shot parse.
            const Observed split = feeding::parseSplitAt(c.raw, cut);
            EXPECT_EQ(split, whole) << "split after " << cut << " bytes";
            // One failing cut is enough to find the fault. Going on could print a failure for each
            // of thousands of offsets.
            if (split != whole) break;
        }
        // Here the parser resumes after each byte, so state is carried over many calls and not
        // just one. An empty `raw` makes no call at all and gives the default Observed, which is
        // Incomplete like the one-shot result.
        EXPECT_EQ(feeding::parseByteByByte(c.raw), whole) << "byte by byte";
    }
}

// Values and targets are checked several bytes at a time: a bad byte must be
// found at any offset, and a good one must not stop the check.
TEST(RequestParser, EveryByteOfLongValuesAndTargetsIsChecked) {
    // The bytes sit at the edges of the allowed ranges: 0x1f is the last control byte before the
    // blank, "!" and "~" are the first and last visible ones, 0x7f is DEL, and 0x80 and 0xff are
    // the ends of the upper half. Tab is the one byte that the two places treat differently.
    struct {
        // Where char is signed, 0x80 and 0xff are negative here. A check that compared them as
        // signed numbers would take them for control bytes, and these two rows would catch it.
        char byte;
        bool goodInValue;
        bool goodInTarget;
    } bytes[] = {
        {'\x01', false, false}, {'\x1f', false, false}, {'\x7f', false, false}, {'\t', true, false},
        {'\x80', true, true},   {'\xff', true, true},   {'!', true, true},      {'~', true, true},
    };
    for (const auto& b : bytes) {
        // 24 bytes make three groups of 8, or one of 16 and a rest of 8. The bad byte thus falls
        // in the first, middle and last group, at each place within it, and in a tail that is
        // checked separately.
        for (std::size_t at = 0; at < 24; ++at) {
            // The cast keeps the upper half readable in a failure message: 128 and 255, where a
            // signed char would print -128 and -1.
            SCOPED_TRACE(testing::Message()
                         << "byte " << int(static_cast<unsigned char>(b.byte)) << " at " << at);
            // "v" is good both in a value and in a target, so the one byte put in at `at` decides
            // the outcome alone.
            std::string text(24, 'v');
            text[at] = b.byte;
            const Observed value = feeding::parseWhole(kGet + "X: " + text + "\r\n\r\n");
            EXPECT_EQ(value.kind, b.goodInValue ? Kind::Complete : Kind::Refused);
            if (b.goodInValue) {
                // Host and X. The check has to stop the test on failure, because headers[1] is
                // read next and would lie outside a shorter vector.
                ASSERT_EQ(value.headers.size(), 2u);
                // A tab at either end is trimmed like a blank.
                const bool trimmed = b.byte == '\t' && (at == 0 || at == 23);
                // Shows that a tab is trimmed at the ends but kept inside: at offset 0 or 23 the
                // value has 23 bytes left, and at 1 to 22 it keeps all 24.
                EXPECT_EQ(value.headers[1].second.size(), trimmed ? 23u : 24u);
            }
            // The whole request is written out because kGet has a fixed target. The leading "/"
            // shifts the text by one byte, so the same offsets land elsewhere in a group than they
            // do in the value.
            const Observed target =
                feeding::parseWhole("GET /" + text + " HTTP/1.1\r\nHost: a\r\n\r\n");
            // A tab must be refused here and not taken as the blank that ends the target.
            EXPECT_EQ(target.kind, b.goodInTarget ? Kind::Complete : Kind::Refused);
            if (b.goodInTarget) {
                // The path is compared in full, which shows that bytes above 127 come through as
                // they were sent and that nothing was cut off.
                EXPECT_EQ(target.path, "/" + text);
            }
        }
    }
}

// Spells out the names and values that the table of named requests leaves to a comparison between
// parses, then looks headers up by name.
TEST(RequestParser, HeadersKeepTheirOrderAndLoseSurroundingBlanks) {
    // Kept in a variable for the whole test: the head holds views into these bytes, and they are
    // read long after parse() has returned.
    const std::string raw =
        "GET / HTTP/1.1\r\nHost: a\r\nX-One: \t first value \t\r\nx-one:second\r\n"
        "Empty:\r\nX-Inner:  a  b  \r\n\r\n";
    // The parser is called directly and not through the feeding helpers, which copy the headers
    // out and return no head on which to call header().
    RequestParser parser;
    RequestHead head;
    ASSERT_EQ(parser.parse(raw, head).kind, Kind::Complete);
    ASSERT_EQ(head.headers.size(), 5u);
    // Copied into a vector by going through the list, so that the checks below can use an index.
    const std::vector<Header> headers(head.headers.begin(), head.headers.end());
    // Not the same check as the one on head.headers.size(): this counts the headers met on the way
    // through the list, and the two figures must agree.
    ASSERT_EQ(headers.size(), 5u);
    EXPECT_EQ(headers[0].name, "Host");
    EXPECT_EQ(headers[1].name, "X-One");
    // Blanks and tabs go at both ends, in any mix: " \t first value \t" loses two blanks and a tab
    // before the text, and a blank and a tab after it.
    EXPECT_EQ(headers[1].value, "first value");
    // The name keeps the case it was sent in. Ignoring case is left to the lookup, so "X-One" and
    // "x-one" stay two entries in their order.
    EXPECT_EQ(headers[2].name, "x-one");
    // No blank is needed after the colon.
    EXPECT_EQ(headers[2].value, "second");
    EXPECT_EQ(headers[3].value, "");
    // Just the outer blanks go; the two between "a" and "b" are part of the value.
    EXPECT_EQ(headers[4].value, "a  b");
    // Lookup ignores case and finds the first of that name.
    EXPECT_EQ(head.header("X-ONE"), "first value");
    EXPECT_EQ(head.header("host"), "a");
    // A name that is not there gives an empty view, which is also the value of the header "Empty"
    // above. A caller that must tell the two apart has to go through the list.
    EXPECT_EQ(head.header("Missing"), "");
    // Names must match over their full length. "X-On" is a prefix of a name that exists, "X-One:"
    // is that name with the colon still on it, and the empty name must not match a prefix of
    // length zero.
    EXPECT_EQ(head.header("X-On"), "");
    EXPECT_EQ(head.header("X-One:"), "");
    EXPECT_EQ(head.header(""), "");
    EXPECT_EQ(head.header("x-inner"), "a  b");
}

// The first request turns on as many fields as one head can, and the second sets few of them, so a
// field that parse() forgot to clear keeps a value that a check below sees.
TEST(RequestParser, AHeadReusedForTheNextRequestCarriesNothingOver) {
    RequestParser parser;
    RequestHead head;
    // The announced length is one more than the limit, 262,145 bytes, so the head is Complete with
    // its body not read and the test does not have to supply a body. Both Connection tokens are
    // given to raise both flags at once.
    const std::string first =
        "POST /a?q HTTP/1.1\r\nHost: a\r\nConnection: close, keep-alive\r\n"
        "Expect: 100-continue\r\nContent-Length: " +
        std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n";
    ASSERT_EQ(parser.parse(first, head).kind, Kind::Complete);
    // Makes sure that the flag really was set. Without this, finding it false after the second
    // request would prove nothing.
    ASSERT_TRUE(head.bodyNotRead);
    // HTTP/1.0 is used because it may come without Host, which gives an accepted head with no
    // headers at all. "*" leaves no query either.
    const std::string second = "OPTIONS * HTTP/1.0\r\n\r\n";
    // The same parser and the same head go on without a reset, since a Complete outcome ends the
    // request. `first` is still alive, so a view left over from it would show as a wrong value and
    // not as a read of freed memory.
    ASSERT_EQ(parser.parse(second, head).kind, Kind::Complete);
    EXPECT_TRUE(head.asteriskTarget);
    EXPECT_EQ(head.version, Version::Http10);
    EXPECT_TRUE(head.headers.empty());
    EXPECT_EQ(head.queryAsSent, "");
    EXPECT_EQ(head.framing, BodyFraming::None);
    EXPECT_EQ(head.contentLength, 0u);
    EXPECT_FALSE(head.bodyNotRead || head.connectionClose || head.connectionKeepAlive ||
                 head.expectContinue);
}

// A request arrives into a buffer that only grows; a buffer shorter than at
// the call before holds a new request, parsed afresh whatever state the
// partial one had left.
struct ShrunkBufferCase {
    const char* name;
    // Must be longer than `next` and must stop at the stage that the row is named after, because
    // the state left at that stage is what the second call has to drop.
    std::string partial;  // parsed first: Incomplete
    // Asks for "/b", which no `partial` does, so the target shows which of the two requests the
    // head came from.
    std::string next;     // shorter: a whole request of its own
};

// The body rows choose lengths that make leftover state plausible. After the Content-Length row
// the parser knows a head of 49 bytes and has seen 109; `next` has 73, so that old head would
// still fit into it and the shorter buffer is the one sign of a new request. In the chunk row the
// size "20" is hexadecimal: 32 bytes are announced and 20 have come.
const ShrunkBufferCase kShrunkBufferCases[] = {
    {"inside the head", kGet + "X-Long: " + std::string(200, 'v'),
     "GET /b HTTP/1.1\r\nHost: a\r\n\r\n"},
    {"inside empty lines before the head",
     "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nGET /a HTT",
     "GET /b HTTP/1.1\r\nHost: a\r\n\r\n"},
    {"inside a Content-Length body", kPost + "Content-Length: 100\r\n\r\n" + std::string(60, 'x'),
     "GET /b HTTP/1.1\r\nHost: a\r\nX: " + std::string(40, 'y') + "\r\n\r\n"},
    {"inside a chunk", kChunked + "20\r\n" + std::string(20, 'x'),
     "POST /b HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
};

// Both calls use one parser with no reset() between them, so the drop in size has to be enough.
TEST(RequestParser, AShrunkBufferHoldsANewRequest) {
    for (const ShrunkBufferCase& c : kShrunkBufferCases) {
        SCOPED_TRACE(c.name);
        // The condition that the rest of the loop depends on. A row with a longer `next` would
        // look like more bytes of the first request, and its failure would say nothing about a
        // shrunk buffer.
        ASSERT_LT(c.next.size(), c.partial.size());
        RequestParser parser;
        RequestHead head;
        // If this gave an outcome, the next call would start afresh for that reason, and the row
        // would no longer test the drop in size.
        ASSERT_EQ(parser.parse(c.partial, head).kind, Kind::Incomplete);
        const ParseOutcome o = parser.parse(c.next, head);
        ASSERT_EQ(o.kind, Kind::Complete);
        // The whole of `next` and no more: an offset left over from the longer buffer would show
        // up here.
        EXPECT_EQ(o.consumed, c.next.size());
        EXPECT_EQ(head.target, "/b");
    }
}

// After Complete or Refused the next call starts a new request, even on a
// buffer no shorter than the last one (nothing then tells the parser that a
// new request begins, and one that resumed would look for its head's end
// where the last search stopped, past the end of this shorter head); after
// Incomplete it resumes, empty lines before a request line included, until
// reset() forgets.
TEST(RequestParser, StartsAfreshAfterEachRequestWhateverTheNextBuffersSize) {
    // One parser serves the whole test and reset() is called once, so each step starts from the
    // state that the one before it left. The order of the steps is part of the test.
    RequestParser parser;
    RequestHead head;
    // 28 bytes long, much less than the requests parsed before it, so that an old search position
    // lies beyond its end.
    const std::string next = "GET /b HTTP/1.1\r\nHost: a\r\n\r\n";
    // `next` (after `before`), then the start of another request: no fewer
    // bytes than `previous`.
    auto expectNext = [&](std::size_t previous, std::string_view before = "") {
        // The run of "G" makes the buffer at least as long as the last one, which takes away the
        // sign that AShrunkBufferHoldsANewRequest relies on. It also looks like the start of
        // another request, which must not be consumed.
        const std::string buffer = std::string(before) + next + std::string(previous, 'G');
        const ParseOutcome o = parser.parse(buffer, head);
        EXPECT_EQ(o.kind, Kind::Complete);
        // Counts the empty lines in `before` as part of the request, but none of the bytes after
        // it.
        EXPECT_EQ(o.consumed, before.size() + next.size());
        EXPECT_EQ(head.target, "/b");
    };
    // Sent in two pieces, the second of which ends the request.
    auto inTwoPieces = [&](std::string_view request) {
        // Leaving out just the last byte makes the parser look through nearly the whole request
        // and keep its position there, the worst place from which to go on by mistake. The request
        // must not be empty, or size() - 1 would wrap round.
        EXPECT_EQ(parser.parse(request.substr(0, request.size() - 1), head).kind, Kind::Incomplete);
        // Passes the request again from its first byte, as the parser expects of a buffer that has
        // grown.
        return parser.parse(request, head).kind;
    };
    // 49 bytes of padding. They bring `first` to 76 bytes, so a search resumed near its end would
    // miss the end of the 28-byte head of `next`.
    const std::string pad = "X-Pad: " + std::string(40, 'p') + "\r\n";

    // A call with no bytes is allowed and must leave nothing behind that upsets the first real
    // request.
    EXPECT_EQ(parser.parse("", head).kind, Kind::Incomplete);
    const std::string first = "GET / HTTP/1.1\r\nHost: a\r\n" + pad + "\r\n";
    EXPECT_EQ(inTwoPieces(first), Kind::Complete);
    // After Complete: the buffer has 28 + 76 = 104 bytes, more than the 76 before, so its size
    // gives no hint that a new request begins.
    expectNext(first.size());

    // The line without a colon is refused once the head is whole, so the first piece is still
    // Incomplete and leaves a search position as in the step above.
    const std::string bad = "GET / HTTP/1.1\r\nHost: a\r\n" + pad + "X y\r\n\r\n";
    EXPECT_EQ(inTwoPieces(bad), Kind::Refused);
    // After Refused the parser starts afresh as well, even though a connection would normally end
    // there.
    expectNext(bad.size());

    // Waiting for a body is a request under way: reset() ends it.
    const std::string post = "POST / HTTP/1.1\r\nHost: a\r\n" + pad + "Content-Length: 3\r\n\r\nab";
    EXPECT_EQ(parser.parse(post, head).kind, Kind::Incomplete);
    // The head is accepted and two of the three body bytes are in, so the parser is between head
    // and outcome.
    EXPECT_TRUE(parser.awaitingBody());
    // Needed here, unlike after the two steps above: the next buffer is longer than this one, so
    // without reset() the parser would take it for the same POST and its third body byte.
    parser.reset();
    EXPECT_FALSE(parser.awaitingBody());
    expectNext(post.size());

    // So are empty lines before a request line: they belong to it.
    EXPECT_EQ(parser.parse("\r\n", head).kind, Kind::Incomplete);
    // No reset() this time, since the buffer starts with the same CRLF and the parser is meant to
    // resume. With `previous` at 0 no "G" follows, so the 30 bytes are the CRLF and `next`, all of
    // them consumed.
    expectNext(0, "\r\n");
}

// The transport sends 100 Continue when a head that asked for it has been
// accepted and its body has not all come: after the last byte of the head,
// before the last byte of the body, and never for a head refused or complete.
struct BodyWaitCase {
    const char* name;
    std::string raw;
    // An offset into `raw`, counted from its first byte, so empty lines before the request line
    // are included. It is written as the size of the prefix plus the rest of the head, which keeps
    // it right when a prefix changes.
    std::size_t bodyStart = kAll;  // where the head ends; kAll: no body is awaited
    // What the parser should report while it waits, not whether the header is there: the HTTP/1.0
    // row sends Expect and leaves this false.
    bool expectsContinue = false;
    // A refused row must be refused by its very last byte, because the test expects Incomplete for
    // each shorter prefix. That is why the malformed chunked body stops right after the "z".
    Kind last = Kind::Complete;  // the outcome once every byte is in
};

// The added numbers are the ends of the heads: 21 is "Content-Length: 5" with its two CRLFs, 30 is
// "Transfer-Encoding: chunked" with its two, and 4 is the pair of empty lines in front. The
// HTTP/1.0 row has no prefix, so its 60 is the whole head: 17 + 22 + 21.
const BodyWaitCase kBodyWaitCases[] = {
    {.name = "Content-Length body",
     .raw = kPost + "Content-Length: 5\r\n\r\nhello",
     .bodyStart = kPost.size() + 21},
    {.name = "Content-Length body, 100-continue",
     .raw = kExpectPost + "Content-Length: 5\r\n\r\nhello",
     .bodyStart = kExpectPost.size() + 21,
     .expectsContinue = true},
    {.name = "chunked body, 100-continue",
     .raw = kExpectPost + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nT: 1\r\n\r\n",
     .bodyStart = kExpectPost.size() + 30,
     .expectsContinue = true},
    {.name = "empty lines before the head, 100-continue",
     .raw = "\r\n\r\n" + kExpectPost + "Content-Length: 2\r\n\r\nhi",
     .bodyStart = 4 + kExpectPost.size() + 21,
     .expectsContinue = true},
    {.name = "100-continue on HTTP/1.0",
     .raw = "POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nhi",
     .bodyStart = 60},
    {.name = "malformed chunked body, 100-continue",
     .raw = kExpectPost + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nz",
     .bodyStart = kExpectPost.size() + 30,
     .expectsContinue = true,
     .last = Kind::Refused},
    // No body to wait for: the outcome comes with the head.
    {.name = "no body, 100-continue", .raw = kGet + "Expect: 100-continue\r\n\r\n"},
    {.name = "Content-Length 0, 100-continue", .raw = kExpectPost + "Content-Length: 0\r\n\r\n"},
    {.name = "body too large to read, 100-continue",
     .raw = kExpectPost + "Content-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n"},
    {.name = "head refused, 100-continue",
     .raw = kExpectPost + "Content-Length: x\r\n\r\n",
     .last = Kind::Refused},
};

// Checks the two questions that the transport asks after each read, whether a body is awaited and
// whether the client expects 100 Continue, for each length that the received bytes can have.
TEST(RequestParser, AwaitingTheBodyFromTheEndOfTheHeadToTheEndOfTheBody) {
    for (const BodyWaitCase& c : kBodyWaitCases) {
        SCOPED_TRACE(c.name);
        // A head with nothing after it cannot be awaiting a body in this table: the range of
        // waiting prefixes would be empty and the row would pass without testing the wait.
        ASSERT_TRUE(c.bodyStart == kAll || c.bodyStart < c.raw.size());
        // Lives through all the prefixes of a row and so resumes each time. oneRead, made anew for
        // each prefix, has no past: the two must give the same answers.
        RequestParser byteByByte;
        RequestHead head;
        // Starts at 0, where nothing has come yet, and includes the full size, where the outcome
        // is due.
        for (std::size_t n = 0; n <= c.raw.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "after " << n << " bytes");
            // True from the last byte of the head until just before the last byte of the body. In
            // the first row the head ends at 47 and `raw` has 52 bytes, so the parser waits at 47
            // to 51 and no longer at 52, where the request is complete.
            const bool waiting = c.bodyStart != kAll && n >= c.bodyStart && n < c.raw.size();
            const Kind kind = n == c.raw.size() ? c.last : Kind::Incomplete;
            // Once in one read, and after one read per byte.
            RequestParser oneRead;
            for (RequestParser* parser : {&oneRead, &byteByByte}) {
                EXPECT_EQ(feeding::parseCopy(*parser, head, c.raw.substr(0, n)).kind, kind);
                EXPECT_EQ(parser->awaitingBody(), waiting);
                // Asking for 100 Continue counts only during the wait. Before the head is accepted
                // the client may still be refused, and once the body is in there is nothing left
                // to continue.
                EXPECT_EQ(parser->expectsContinue(), waiting && c.expectsContinue);
            }
            if (kind == Kind::Refused) break;
        }
    }
}

}  // namespace
}  // namespace ruelle::http
