/*
 * Drives a blocking loopback TCP socket by hand and parses HTTP/1.1 replies out of one growing
 * buffer. fill() is the one place that reads the socket: it appends to buffer_ and records the end
 * of the stream in eof_ and reset_, while need(), readChunked() and readReply() call it until they
 * have the bytes they want. readReply() erases from buffer_ just what the reply took, so later
 * bytes stay for the next call or for closedByPeer() to report. Failures to connect, send, read or
 * parse leave their text in error_.
 */
#include "raw_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace ruelle::net::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Folds only ASCII A to Z, whatever the locale. The length check comes first so that b[i] stays in
// range.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Clamped at 0 because poll() takes a negative timeout as no timeout at all. At 0 it still reports
// bytes that have already arrived.
int millisLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The whole text must be digits of the base and fit in size_t. from_chars takes no leading blank,
// plus sign or 0x, and the check on end rejects a tail, so "5" passes while "5 " and "5;x" fail.
bool parseNumber(std::string_view s, std::size_t& out, int base) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

const char* feedName(Feed feed) { return feed == Feed::Whole ? "whole" : "byte by byte"; }

// Lets a test see duplicates, which header() hides by returning the first match.
std::size_t Reply::count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& [k, v] : headers) n += equalsIgnoreCase(k, name) ? 1 : 0;
    return n;
}

std::string Reply::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (equalsIgnoreCase(k, name)) return v;
    }
    return {};
}

// Failure is reported through connected(): fd_ ends at -1 and error_ names the call that failed.
RawClient::RawClient(int port, std::chrono::milliseconds wait) : wait_(wait) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error_ = std::string("socket: ") + std::strerror(errno);
        return;
    }
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        error_ = std::string("connect: ") + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
    }
}

int RawClient::localPort() const {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
    return ntohs(a.sin_port);
}

RawClient::~RawClient() {
    if (fd_ >= 0) ::close(fd_);
}

void RawClient::limitReceiveBuffer(int bytes) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// The outer loop cuts the input into pieces and the inner one repeats until the kernel has taken
// the whole piece, since send() may accept fewer bytes than offered. Whole makes one piece of
// everything; ByteByByte sends "GET" in three calls.
bool RawClient::send(std::string_view bytes, Feed feed) {
    const std::size_t step = feed == Feed::Whole ? bytes.size() : 1;
    while (!bytes.empty()) {
        std::string_view piece = bytes.substr(0, step);
        while (!piece.empty()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE
            // would by default end the test process.
            ssize_t n = ::send(fd_, piece.data(), piece.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                error_ = std::string("send: ") + std::strerror(errno);
                return false;
            }
            piece.remove_prefix(static_cast<std::size_t>(n));
        }
        bytes.remove_prefix(std::min(step, bytes.size()));
    }
    return true;
}

void RawClient::finishSending() { ::shutdown(fd_, SHUT_WR); }

// Makes one poll and at most one recv per call, so callers loop. Once eof_ is set it returns at
// once and leaves error_ alone.
bool RawClient::fill(Clock::time_point deadline) {
    if (eof_) return false;
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, millisLeft(deadline));
    // A timeout leaves eof_ clear, which is how callers tell a stalled peer from a closed one.
    if (ready == 0) {
        error_ = "timed out waiting for bytes (" + std::to_string(buffer_.size()) + " unread: \"" +
                 buffer_.substr(0, 200) + "\")";
        return false;
    }
    if (ready < 0) {
        error_ = std::string("poll: ") + std::strerror(errno);
        return false;
    }
    char chunk[64 * 1024];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    // A reset ends the stream too; reset_ keeps it apart from an orderly close.
    eof_ = true;
    if (n < 0) {
        reset_ = errno == ECONNRESET;
        error_ = std::string("recv: ") + std::strerror(errno);
    } else {
        error_ = "end of stream (" + std::to_string(buffer_.size()) + " unread: \"" +
                 buffer_.substr(0, 200) + "\")";
    }
    return false;
}

bool RawClient::need(std::size_t from, std::size_t n, Clock::time_point deadline) {
    while (buffer_.size() < from + n) {
        if (!fill(deadline)) return false;
    }
    return true;
}

// pos moves past each part as it is consumed and ends just after the final empty line. buffer_ is
// not cut here, so offsets stay valid while fill() appends. For "5\r\nhello\r\n0\r\n\r\n" starting
// at 0, pos goes 3, 10, 13, 15.
bool RawClient::readChunked(std::size_t& pos, std::string& body, Clock::time_point deadline) {
    while (true) {
        std::size_t lineEnd;
        while ((lineEnd = buffer_.find("\r\n", pos)) == std::string::npos) {
            if (!fill(deadline)) return false;
        }
        std::size_t size = 0;
        if (!parseNumber(std::string_view(buffer_).substr(pos, lineEnd - pos), size, 16)) {
            error_ = "malformed chunk size line: \"" + buffer_.substr(pos, lineEnd - pos) + "\"";
            return false;
        }
        pos = lineEnd + 2;
        if (size == 0) {
            // The server sends no trailers: the last chunk is followed by the empty line.
            if (!need(pos, 2, deadline)) return false;
            if (buffer_.compare(pos, 2, "\r\n") != 0) {
                error_ = "last chunk not followed by an empty line";
                return false;
            }
            pos += 2;
            return true;
        }
        // The two extra bytes are the CRLF after the data, which the compare below needs in the
        // buffer.
        if (!need(pos, size + 2, deadline)) return false;
        body.append(buffer_, pos, size);
        if (buffer_.compare(pos + size, 2, "\r\n") != 0) {
            error_ = "chunk data not followed by CRLF";
            return false;
        }
        pos += size + 2;
    }
}

std::optional<Reply> RawClient::readReply(bool toHead) {
    // One deadline covers head and body together, so a server that trickles bytes cannot extend
    // the wait.
    const auto deadline = Clock::now() + wait_;
    std::size_t headEnd;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(deadline)) return std::nullopt;
    }
    Reply r;
    // Keeps the CRLF of the last header line, so that the loop below finds an end for each line.
    // With "HTTP/1.1 200 OK\r\nA: b\r\n\r\n", headEnd is 21, head holds 23 bytes, and at goes from
    // 17 to 23 and stops. It is a view into buffer_, so it must not be used after a later fill().
    std::string_view head = std::string_view(buffer_).substr(0, headEnd + 2);
    std::size_t lineEnd = head.find("\r\n");
    r.statusLine = std::string(head.substr(0, lineEnd));
    std::size_t status = 0;
    // The shortest line accepted is "HTTP/1.1 200": 9 bytes of prefix and 3 digits.
    if (r.statusLine.size() < 12 || r.statusLine.compare(0, 9, "HTTP/1.1 ") != 0 ||
        !parseNumber(std::string_view(r.statusLine).substr(9, 3), status, 10)) {
        error_ = "malformed status line: \"" + r.statusLine + "\"";
        return std::nullopt;
    }
    r.status = static_cast<int>(status);
    for (std::size_t at = lineEnd + 2; at < head.size();) {
        std::size_t end = head.find("\r\n", at);
        std::string_view line = head.substr(at, end - at);
        std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) {
            error_ = "malformed reply header: \"" + std::string(line) + "\"";
            return std::nullopt;
        }
        r.headers.emplace_back(std::string(line.substr(0, colon)),
                               std::string(line.substr(colon + 2)));
        at = end + 2;
    }

    std::size_t pos = headEnd + 4;
    // Decided before the framing headers are looked at, because these replies have no body even
    // when they carry a Content-Length.
    const bool noBody = toHead || r.status == 204 || r.status == 304 || r.status / 100 == 1;
    if (noBody) {
        r.framing = Framing::None;
    } else if (equalsIgnoreCase(r.header("Transfer-Encoding"), "chunked")) {
        r.framing = Framing::Chunked;
        if (!readChunked(pos, r.body, deadline)) return std::nullopt;
    } else if (r.count("Content-Length") > 0) {
        r.framing = Framing::Length;
        std::size_t length = 0;
        if (!parseNumber(r.header("Content-Length"), length, 10)) {
            error_ = "malformed Content-Length: \"" + r.header("Content-Length") + "\"";
            return std::nullopt;
        }
        if (!need(pos, length, deadline)) return std::nullopt;
        r.body = buffer_.substr(pos, length);
        pos += length;
    } else {
        r.framing = Framing::UntilClose;
        while (fill(deadline)) {
        }
        // Only an orderly end completes such a body: after a timeout eof_ is still false, and a
        // reset may have cut the body short.
        if (!eof_ || reset_) return std::nullopt;
        error_.clear();
        r.body = buffer_.substr(pos);
        pos = buffer_.size();
    }
    // Reached on success only; a failed read leaves buffer_ uncut.
    buffer_.erase(0, pos);
    return r;
}

bool RawClient::closedByPeer() {
    if (!buffer_.empty()) {
        error_ = "unexpected bytes after the reply: \"" + buffer_.substr(0, 200) + "\"";
        return false;
    }
    // fill() returns false for a timeout as well as for the end of the stream, so the result below
    // still has to look at eof_.
    if (!eof_ && fill(Clock::now() + wait_)) {
        error_ = "unexpected bytes after the reply: \"" + buffer_.substr(0, 200) + "\"";
        return false;
    }
    if (reset_) error_ = "the connection was reset instead of closed";
    return eof_ && !reset_;
}

bool RawClient::silentFor(std::chrono::milliseconds quiet) {
    if (!buffer_.empty() || eof_) return false;
    pollfd p{fd_, POLLIN, 0};
    // An end of stream also makes the socket readable, so a result of 0 rules out a close as well
    // as data.
    return ::poll(&p, 1, static_cast<int>(quiet.count())) == 0;
}

std::string get(std::string_view target, std::string_view extraHeaders) {
    std::string r = "GET ";
    r += target;
    r += " HTTP/1.1\r\nHost: test\r\n";
    r += extraHeaders;
    r += "\r\n";
    return r;
}

}  // namespace ruelle::net::testing
