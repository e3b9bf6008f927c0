/*
 * Turns raw HTTP/1.1 reply bytes into Reply values, or into a failure text that says where they go
 * wrong. parseReply takes one reply from the start of the bytes: it finds the end of the head,
 * checks each line, settles the framing from status, context and headers, then cuts out or decodes
 * the body. parseReplies calls it repeatedly and drops the bytes that each complete reply used.
 * Whether missing bytes mean waiting or failure depends on streamEnded. No state is kept between
 * calls, so after Incomplete a caller passes the same bytes again with more added.
 */
#include "reply.hpp"

#include <charconv>

namespace wire {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool sameName(std::string_view a, std::string_view b) {
    // Equal sizes are settled first, so the loop can index both views with one counter.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool isTokenChar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A byte that no head line may hold: the line ends are CRLF alone.
bool isStrayInLine(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// At most 16 digits: no reply of a test is anywhere near that size.
bool parseNumber(std::string_view s, std::size_t& out, int base) {
    // from_chars takes no sign for an unsigned type, no leading blank and no "0x"; the end check
    // then refuses trailing characters, so "5x" and "-1" both fail.
    if (s.empty() || s.size() > 16) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return ec == std::errc() && end == s.data() + s.size();
}

// A short, printable form of some bytes for a failure message.
std::string excerpt(std::string_view bytes) {
    constexpr std::size_t kShown = 120;
    std::string out = "\"";
    for (char c : bytes.substr(0, kShown)) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    out += bytes.size() > kShown ? "\"..." : "\"";
    return out;
}

Parsed malformed(std::string why) {
    Parsed p;
    p.state = Parse::Malformed;
    p.reply.failure = std::move(why);
    return p;
}

Parsed incompleteOrCut(const ReplyContext& context, std::string_view what) {
    // The same shortage is a fault once the stream has ended; before that, the default Parsed
    // stands for Incomplete.
    if (context.streamEnded) return malformed("the stream ended within " + std::string(what));
    return {};
}

bool parseStatusLine(std::string_view line, Reply& r) {
    // "HTTP/1.1 " three digits, a blank and a reason phrase that may be empty.
    constexpr std::string_view kVersion = "HTTP/1.1 ";
    // The shortest line accepted has 13 bytes, nine of version, three digits and a blank, as in
    // "HTTP/1.1 299 " with an empty reason. The size check also keeps the fixed indexes below in
    // range.
    if (line.size() < kVersion.size() + 4 || !line.starts_with(kVersion)) return false;
    std::string_view code = line.substr(kVersion.size(), 3);
    for (char c : code) {
        if (!isDigit(c)) return false;
    }
    if (line[kVersion.size() + 3] != ' ') return false;
    r.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    r.reason = std::string(line.substr(kVersion.size() + 4));
    r.statusLine = std::string(line);
    return true;
}

// "Name: value", the name a token; false for anything else.
bool parseHeaderLine(std::string_view line, Reply& r) {
    // The first colon followed by a blank splits the line, so "Content-Length:0" has no split
    // point. In "A:b: c" the name would be "A:b", which fails because a colon is no token
    // character.
    std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view name = line.substr(0, colon);
    for (char c : name) {
        if (!isTokenChar(c)) return false;
    }
    // The value is kept as sent, without trimming; "B: " gives an empty value.
    r.headers.emplace_back(std::string(name), std::string(line.substr(colon + 2)));
    return true;
}

// The chunked body that starts at `at`; sets `at` past the last chunk. The
// server sends neither chunk extensions nor trailers.
Parsed readChunks(std::string_view bytes, std::size_t& at, const ReplyContext& context, Reply& r) {
    while (true) {
        std::size_t lineEnd = bytes.find("\r\n", at);
        if (lineEnd == std::string_view::npos) {
            // Sixteen digits and their CRLF make 18 bytes, so a longer run without a CRLF can
            // never become an acceptable size line and waiting would not help.
            if (bytes.size() - at > 18) {
                return malformed("chunk size line too long: " + excerpt(bytes.substr(at)));
            }
            return incompleteOrCut(context, "a chunk size line");
        }
        std::size_t size = 0;
        std::string_view sizeLine = bytes.substr(at, lineEnd - at);
        if (!parseNumber(sizeLine, size, 16)) {
            return malformed("malformed chunk size line " + excerpt(sizeLine));
        }
        at = lineEnd + 2;
        if (bytes.size() - at < size + 2) return incompleteOrCut(context, "a chunk");
        // The size must lead exactly to a CRLF: for "1\r\nxy\r\n" the two bytes after one byte of
        // data are "y\r", a fault.
        if (bytes.substr(at + size, 2) != "\r\n") {
            return malformed(size == 0 ? "the last chunk is not followed by an empty line"
                                       : "chunk data not followed by CRLF");
        }
        r.body.append(bytes.substr(at, size));
        at += size + 2;
        // The zero chunk has passed the same check, so `at` now stands after its empty line. The
        // Reply returned here is empty, since the body went into `r`; the caller uses only the
        // state.
        if (size == 0) return {Parse::Complete, at, {}};
    }
}

}  // namespace

const char* framingName(Framing framing) {
    switch (framing) {
        case Framing::Length:
            return "Content-Length";
        case Framing::Chunked:
            return "chunked";
        case Framing::UntilClose:
            return "until close";
        case Framing::None:
            return "no body";
    }
    return "?";
}

std::size_t Reply::count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& [key, value] : headers) n += sameName(key, name) ? 1 : 0;
    return n;
}

std::optional<std::string> Reply::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) return value;
    }
    return std::nullopt;
}

std::vector<std::string> Reply::headerNames() const {
    std::vector<std::string> names;
    for (const auto& [key, value] : headers) names.push_back(key);
    return names;
}

Parsed parseReply(std::string_view bytes, ReplyContext context) {
    if (bytes.empty() && context.streamEnded) return malformed("the stream ended before a reply");
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
        // With fewer than nine bytes the version prefix may still be arriving, so the prefix test
        // below waits for that many.
        Parsed p = incompleteOrCut(context, "a reply head " + excerpt(bytes));
        // A head that cannot be a reply's is a fault at once, not a wait.
        if (p.state == Parse::Incomplete && bytes.size() >= 9 && !bytes.starts_with("HTTP/1.1 ")) {
            return malformed("not a status line: " + excerpt(bytes));
        }
        return p;
    }

    Reply r;
    // The head keeps the CRLF of its last line but not the empty line, so each search for a line
    // end in it succeeds and the header loop stops exactly at its size.
    std::string_view head = bytes.substr(0, headEnd + 2);
    std::size_t lineEnd = head.find("\r\n");
    std::string_view statusLine = head.substr(0, lineEnd);
    for (char c : statusLine) {
        // Lines are cut at CRLF pairs, so a CR or LF still inside one stands alone.
        if (isStrayInLine(c)) return malformed("a bare CR or LF in " + excerpt(statusLine));
    }
    if (!parseStatusLine(statusLine, r)) return malformed("malformed status line " + excerpt(head));
    for (std::size_t at = lineEnd + 2; at < head.size();) {
        std::size_t end = head.find("\r\n", at);
        std::string_view line = head.substr(at, end - at);
        for (char c : line) {
            if (isStrayInLine(c)) return malformed("a bare CR or LF in " + excerpt(line));
        }
        if (!parseHeaderLine(line, r)) return malformed("malformed header line " + excerpt(line));
        at = end + 2;
    }

    std::size_t at = headEnd + 4;
    const bool bodiless = r.status / 100 == 1 || r.status == 204 || r.status == 304;
    const std::size_t lengths = r.count("Content-Length");
    const std::size_t codings = r.count("Transfer-Encoding");
    // This looks at the status only: a reply to HEAD may carry a Content-Length although no body
    // follows it.
    if (bodiless && (lengths > 0 || codings > 0)) {
        return malformed("a " + std::to_string(r.status) + " reply with a body's framing");
    }
    if (lengths > 1) return malformed("more than one Content-Length");
    if (codings > 1) return malformed("more than one Transfer-Encoding");
    // After these checks at most one framing header is left, so the branches below need not choose
    // between conflicting ones.
    if (lengths > 0 && codings > 0) return malformed("both a Content-Length and a coding");

    if (context.toHead || bodiless) {
        r.framing = Framing::None;
    } else if (codings > 0) {
        if (!sameName(*r.header("Transfer-Encoding"), "chunked")) {
            return malformed("transfer coding other than chunked: " +
                             *r.header("Transfer-Encoding"));
        }
        r.framing = Framing::Chunked;
        Parsed chunks = readChunks(bytes, at, context, r);
        if (chunks.state != Parse::Complete) return chunks;
    } else if (lengths > 0) {
        std::size_t length = 0;
        if (!parseNumber(*r.header("Content-Length"), length, 10)) {
            return malformed("malformed Content-Length " + excerpt(*r.header("Content-Length")));
        }
        r.framing = Framing::Length;
        // Subtracting keeps a huge length from wrapping the sum; `at` is never past the end of the
        // bytes here.
        if (bytes.size() - at < length) return incompleteOrCut(context, "a body of known length");
        r.body = std::string(bytes.substr(at, length));
        at += length;
    } else {
        r.framing = Framing::UntilClose;
        // Bytes already received cannot show that such a body is whole, so the result stays
        // Incomplete until the stream ends.
        if (!context.streamEnded) return {};
        r.body = std::string(bytes.substr(at));
        at = bytes.size();
    }
    r.raw = std::string(bytes.substr(0, at));
    return {Parse::Complete, at, std::move(r)};
}

std::vector<Reply> parseReplies(std::string_view bytes, ReplyContext context) {
    ReplyContext ended = context;
    // With this set parseReply never answers Incomplete, so each pass either consumes a reply or
    // ends the list with a fault.
    ended.streamEnded = true;
    std::vector<Reply> replies;
    while (!bytes.empty()) {
        // What is given is all there is: a reply cut short is a fault, and a
        // body until the close runs to the end only when the stream ends.
        Parsed p = parseReply(bytes, ended);
        // The real context is needed here, because the copy claims an ended stream and would let
        // such a body swallow all the remaining bytes.
        if (p.state == Parse::Complete && p.reply.framing == Framing::UntilClose &&
            !context.streamEnded) {
            p = malformed("a body without a length on a connection that stays open");
        }
        if (p.state != Parse::Complete) {
            p.reply.failure =
                "reply " + std::to_string(replies.size() + 1) + ": " + p.reply.failure;
            replies.push_back(std::move(p.reply));
            return replies;
        }
        // A complete reply used at least its head, so the view shrinks on each pass and the loop
        // ends.
        bytes.remove_prefix(p.used);
        replies.push_back(std::move(p.reply));
    }
    return replies;
}

}  // namespace wire
