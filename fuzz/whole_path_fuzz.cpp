// Fuzzes the whole request path: the input is what a client sends on one
// connection, and it goes through the transport's request loop into the
// site's WebApp (router, trailing-slash step, handlers, templates) and the
// reply writer, exactly as a worker serves it, without the socket.
//
// The input is delivered in reads whose sizes come from a hash of the input
// (all at once, one byte at a time, or pieces of varied sizes), each read
// its own exact-size heap copy freed once the loop has taken it, so that a
// view kept into a read trips the address sanitizer. A batch cut short is
// resumed as the worker does once its replies are sent; nothing is fed after
// the loop closes the connection. One seed pipelines enough requests for
// their replies to pass the batch limit.
//
// What must always hold, checked against the requests that a fresh parser
// finds in the same bytes:
// - each request that parses gets exactly one reply, in order, and the
//   loop's count of answered requests says the same;
// - every reply is framed right: a status line, header lines, one Date, and
//   a body that ends where its Content-Length or its last chunk says (none
//   for HEAD, 204 and 304; up to the end only for HTTP/1.0 streaming, which
//   closes);
// - a refusal carries the parser's status, closes, and nothing follows it;
//   a reply that says "Connection: close" is the last one;
// - 100 Continue comes only for a request that asked for it;
// - the replies do not depend on how the bytes were split (Date aside).
#include <fcntl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/site_app.hpp"
#include "fuzz/fuzz_support.hpp"
#include "ruelle/http/request_parser.hpp"
#include "ruelle/http/transport_reply.hpp"

namespace {

using namespace ruelle::http;
using fuzz::fnv1a;
using fuzz::Reads;

// The site's app, built once; its log lines and the transport's are dropped.
ruelle::web::WebApp& siteApp() {
    static ruelle::web::WebApp* app =
        sitebench::makeSiteApp(::open("/dev/null", O_WRONLY | O_CLOEXEC)).release();
    return *app;
}

// What the connection sent back.
struct Served {
    std::string out;
    std::size_t answered = 0;
    bool refused = false;
    bool closed = false;
};

Served serve(std::string_view stream, Reads* reads) {
    sitebench::SiteConnection connection(siteApp());
    Served served;
    std::size_t at = 0;
    while (at < stream.size() && !served.closed) {
        const std::size_t n = reads ? reads->next(stream.size() - at) : stream.size() - at;
        auto piece = std::make_unique<char[]>(n);
        std::copy_n(stream.data() + at, n, piece.get());
        at += n;
        Batch batch = connection.feed(std::string_view(piece.get(), n));
        piece.reset();
        for (;;) {
            FUZZ_CHECK(!batch.refused || batch.close);
            FUZZ_CHECK(!(batch.cut && batch.close));
            served.out += connection.out();
            served.answered += batch.answered;
            served.refused = batch.refused;
            served.closed = batch.close;
            if (!batch.cut) break;
            batch = connection.feed({});
        }
    }
    return served;
}

// A request as a fresh parser sees it in the whole stream.
struct Expected {
    ParseOutcome::Kind kind = ParseOutcome::Kind::Incomplete;
    int status = 0;  // Refused
    bool head = false;
    Version version = Version::Http11;
    bool expectContinue = false;  // Complete: asked for it; Incomplete: awaits a body with it
};

std::vector<Expected> requestsIn(std::string_view stream) {
    std::vector<Expected> found;
    std::size_t at = 0;
    for (;;) {
        RequestParser parser;
        RequestHead head;
        const ParseOutcome o = parser.parse(stream.substr(at), head);
        Expected e;
        e.kind = o.kind;
        if (o.kind == ParseOutcome::Kind::Incomplete) {
            e.expectContinue = parser.awaitingBody() && parser.expectsContinue();
            found.push_back(e);
            return found;
        }
        if (o.kind == ParseOutcome::Kind::Refused) {
            e.status = o.status;
            found.push_back(e);
            return found;
        }
        e.head = head.method == "HEAD";
        e.version = head.version;
        e.expectContinue = head.expectContinue;
        found.push_back(e);
        at += o.consumed;
    }
}

bool isToken(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// One reply taken off the front of `rest`, checked; `normal` gets its bytes
// with the Date value blanked.
struct Reply {
    int status = 0;
    bool close = false;
};

Reply takeReply(std::string_view& rest, const Expected& request, std::string& normal) {
    const std::string_view start = rest;
    auto line = [&] {
        const std::size_t end = rest.find("\r\n");
        FUZZ_CHECK(end != std::string_view::npos);
        const std::string_view l = rest.substr(0, end);
        FUZZ_CHECK(l.find('\r') == std::string_view::npos &&
                   l.find('\n') == std::string_view::npos);
        rest.remove_prefix(end + 2);
        return l;
    };

    Reply r;
    const std::string_view statusLine = line();
    FUZZ_CHECK(statusLine.size() > 13 && statusLine.starts_with("HTTP/1.1 "));
    for (int i = 9; i < 12; ++i) FUZZ_CHECK(statusLine[i] >= '0' && statusLine[i] <= '9');
    FUZZ_CHECK(statusLine[12] == ' ');
    r.status = (statusLine[9] - '0') * 100 + (statusLine[10] - '0') * 10 + (statusLine[11] - '0');
    FUZZ_CHECK(r.status >= 200 && r.status <= 599);

    std::size_t lengths = 0, encodings = 0, connections = 0, dates = 0;
    std::uint64_t length = 0;
    bool chunked = false, keepAlive = false;
    std::size_t dateValue = std::string_view::npos;
    for (;;) {
        const std::size_t offset = static_cast<std::size_t>(rest.data() - start.data());
        const std::string_view l = line();
        if (l.empty()) break;
        const std::size_t colon = l.find(": ");
        FUZZ_CHECK(colon != std::string_view::npos && colon > 0);
        const std::string_view name = l.substr(0, colon);
        const std::string_view value = l.substr(colon + 2);
        FUZZ_CHECK(std::all_of(name.begin(), name.end(), isToken));
        if (name == "Content-Length") {
            ++lengths;
            FUZZ_CHECK(!value.empty() && value.size() <= 19);
            for (char c : value) {
                FUZZ_CHECK(c >= '0' && c <= '9');
                length = length * 10 + static_cast<std::uint64_t>(c - '0');
            }
        } else if (name == "Transfer-Encoding") {
            ++encodings;
            FUZZ_CHECK(value == "chunked");
            chunked = true;
        } else if (name == "Connection") {
            ++connections;
            FUZZ_CHECK(value == "close" || value == "keep-alive");
            r.close = value == "close";
            keepAlive = value == "keep-alive";
        } else if (name == "Date") {
            ++dates;
            dateValue = offset + colon + 2;
        }
    }
    FUZZ_CHECK(lengths <= 1 && encodings <= 1 && connections <= 1);
    FUZZ_CHECK(!(lengths && encodings));
    // Keep-alive is said over HTTP/1.0 and implied over HTTP/1.1.
    FUZZ_CHECK(!keepAlive || request.version == Version::Http10);
    if (request.version == Version::Http10 && !r.close) FUZZ_CHECK(keepAlive);
    FUZZ_CHECK(!chunked || request.version == Version::Http11);
    if (request.kind == ParseOutcome::Kind::Refused) {
        FUZZ_CHECK(r.status == request.status && r.close && lengths == 1 && dates == 0);
    } else {
        FUZZ_CHECK(dates == 1);
    }

    if (request.head || r.status == 204 || r.status == 304) {
        FUZZ_CHECK(!chunked);
        if (r.status == 204 || r.status == 304) FUZZ_CHECK(lengths == 0);
    } else if (chunked) {
        for (;;) {
            const std::string_view size = line();
            FUZZ_CHECK(!size.empty() && size.size() <= 16);
            std::uint64_t n = 0;
            for (char c : size) {
                const bool digit = c >= '0' && c <= '9';
                FUZZ_CHECK(digit || (c >= 'a' && c <= 'f'));
                n = n * 16 + static_cast<std::uint64_t>(digit ? c - '0' : c - 'a' + 10);
            }
            if (n == 0) break;
            FUZZ_CHECK(n <= rest.size());
            rest.remove_prefix(static_cast<std::size_t>(n));
            FUZZ_CHECK(line().empty());
        }
        FUZZ_CHECK(line().empty());  // no trailers
    } else if (lengths == 1) {
        FUZZ_CHECK(length <= rest.size());
        rest.remove_prefix(static_cast<std::size_t>(length));
    } else {
        // Only the end of the connection ends this body.
        FUZZ_CHECK(request.version == Version::Http10 && r.close);
        rest = {};
    }

    normal.append(start.substr(0, start.size() - rest.size()));
    if (dateValue != std::string_view::npos) {
        const std::size_t at = normal.size() - (start.size() - rest.size()) + dateValue;
        const std::size_t end = normal.find("\r\n", at);
        std::fill(normal.begin() + static_cast<std::ptrdiff_t>(at),
                  normal.begin() + static_cast<std::ptrdiff_t>(end), '-');
    }
    return r;
}

// Checks what `served` holds against the requests in the stream; returns
// its replies with the interim ones left out and the dates blanked.
std::string checkReplies(const Served& served, const std::vector<Expected>& requests) {
    std::string normal;
    std::string_view rest = served.out;
    std::size_t replies = 0;
    bool ended = false;  // by a refusal or a reply that closes
    bool refused = false;
    for (const Expected& request : requests) {
        // 100 Continue only for a request that asked for it, once.
        if (request.expectContinue && request.version == Version::Http11 &&
            rest.starts_with(kContinue)) {
            rest.remove_prefix(kContinue.size());
        }
        if (request.kind == ParseOutcome::Kind::Incomplete) break;
        FUZZ_CHECK(!rest.empty());  // a reply for each request that parsed
        const Reply r = takeReply(rest, request, normal);
        if (request.kind == ParseOutcome::Kind::Refused) {
            ended = refused = true;
            break;
        }
        ++replies;
        if (r.close) {
            ended = true;
            break;
        }
    }
    FUZZ_CHECK(rest.empty());  // nothing after the end, and no reply of its own
    FUZZ_CHECK(replies == served.answered);
    FUZZ_CHECK(served.closed == ended);
    FUZZ_CHECK(served.refused == refused);
    return normal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    const std::vector<Expected> requests = requestsIn(stream);

    Reads reads(fnv1a(data, size));
    const Served split = serve(stream, &reads);
    const Served whole = serve(stream, nullptr);
    FUZZ_CHECK(checkReplies(split, requests) == checkReplies(whole, requests));
    return 0;
}
