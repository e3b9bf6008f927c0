/*
 * A blocking HTTP client that gathers received bytes in one buffer and cuts replies out of it.
 * Reading a reply takes the status line, then the header lines, then a body whose framing follows
 * from the status and headers; the line and byte readers call fill() whenever the buffer is too
 * short. Bytes beyond the current reply stay buffered for the next one, so replies must be read in
 * the order of their requests. Errors are not thrown: they are kept as text in the connection and
 * copied into the reply's failure.
 */
#include "http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace site {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, which a plain char above 127 may have.
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

// Strips blanks and tabs at both ends. The result points into the argument's characters, so it
// must not outlive them.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Splits "HTTP/1.1 404 Not Found" into version "HTTP/1.1", status 404 and reason "Not Found". A
// line that ends after the status passes with an empty reason. Fields set before a mismatch keep
// their values.
bool parseStatusLine(Reply& r) {
    std::string_view line = r.statusLine;
    auto firstBlank = line.find(' ');
    if (firstBlank == std::string_view::npos) return false;
    r.version = std::string(line.substr(0, firstBlank));
    std::string_view rest = line.substr(firstBlank + 1);
    if (rest.size() < 3) return false;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + 3, r.status);
    // All three characters must be used up: "20x" stops the parse after two and is refused. A
    // fourth digit is refused below, where a blank must follow.
    if (ec != std::errc() || end != rest.data() + 3) return false;
    rest.remove_prefix(3);
    if (!rest.empty()) {
        if (rest.front() != ' ') return false;
        r.reason = std::string(rest.substr(1));
    }
    return r.version.starts_with("HTTP/");
}

}  // namespace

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

Connection::Connection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        failure_ = std::string("socket: ") + std::strerror(errno);
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The text is made before close(), which may change errno. Setting fd_ to -1 afterwards
        // makes connected() false and keeps the destructor from closing the descriptor again.
        failure_ = std::string("connect: ") + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // Turns off Nagle's algorithm, so a small piece of a request is not held back until earlier
    // data is acknowledged.
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The source is left with -1, so just one of the two objects closes the socket.
Connection::Connection(Connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      readTimeout_(other.readTimeout_),
      buffered_(std::move(other.buffered_)),
      failure_(std::move(other.failure_)),
      ended_(other.ended_) {}

Connection::~Connection() {
    if (fd_ >= 0) ::close(fd_);
}

bool Connection::send(std::string_view bytes) {
    if (fd_ < 0) return false;
    while (!bytes.empty()) {
        // The kernel may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a write
        // to a closed connection into an EPIPE error instead of a SIGPIPE that would end the test
        // program.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            failure_ = std::string("send: ") + std::strerror(errno);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Connection::finishSending() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

bool Connection::fill() {
    if (fd_ < 0 || ended_) return false;
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, static_cast<int>(readTimeout_.count()));
    } while (ready < 0 && errno == EINTR);
    // A timeout does not set ended_, so a later read may try again. The limit holds for each wait,
    // not for a whole reply: a server that sends a little at a time can take longer in total.
    if (ready == 0) {
        failure_ = "timed out waiting for the server";
        return false;
    }
    char chunk[16384];
    ssize_t n;
    do {
        n = ::recv(fd_, chunk, sizeof chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        buffered_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    // Set for an orderly end and for a receive error alike; after that fill() reads no more. Only
    // the failure text tells the two apart, and readReply() relies on its wording.
    ended_ = true;
    failure_ =
        n == 0 ? "the server closed the connection" : std::string("recv: ") + std::strerror(errno);
    return false;
}

bool Connection::takeLine(std::string& line) {
    std::size_t end;
    // The whole buffer is searched again after each read, so a CR and LF that arrive in separate
    // reads are still found as a pair.
    while ((end = buffered_.find("\r\n")) == std::string::npos) {
        if (!fill()) return false;
    }
    line = buffered_.substr(0, end);
    buffered_.erase(0, end + 2);
    return true;
}

// Appends to `out`, which lets successive chunks build up one body. If the stream stops early,
// `out` is unchanged and the partial bytes stay in the buffer.
bool Connection::takeBytes(std::size_t n, std::string& out) {
    while (buffered_.size() < n) {
        if (!fill()) return false;
    }
    out.append(buffered_, 0, n);
    buffered_.erase(0, n);
    return true;
}

Reply Connection::readReply(bool toHead) {
    Reply r;
    // Adds the connection's own reason, as in "head cut short (timed out waiting for the server)".
    // The reply returned keeps whatever was parsed so far.
    auto failed = [&](std::string why) {
        r.failure = why + (failure_.empty() ? "" : " (" + failure_ + ")");
        return r;
    };
    if (fd_ < 0) return failed("not connected");
    if (!takeLine(r.statusLine)) return failed("no status line");
    if (!parseStatusLine(r)) return failed("bad status line: " + r.statusLine);

    std::string line;
    while (true) {
        if (!takeLine(line)) return failed("head cut short");
        if (line.empty()) break;
        r.headerLines.push_back(line);
        // Splits at the first colon, so a value may hold more of them: "Host: localhost:8080"
        // gives "Host" and "localhost:8080".
        auto colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return failed("bad header line: " + line);
        r.headers.emplace_back(line.substr(0, colon),
                               std::string(trim(std::string_view(line).substr(colon + 1))));
    }

    // Tested before the length headers, because a reply to HEAD may carry a Content-Length with no
    // body behind it; waiting for those bytes would run into the timeout.
    const bool noBody =
        toHead || (r.status >= 100 && r.status < 200) || r.status == 204 || r.status == 304;
    auto transferEncoding = r.header("Transfer-Encoding");
    auto contentLength = r.header("Content-Length");
    if (noBody) {
        r.framing = Framing::None;
    } else if (transferEncoding) {
        if (!sameName(*transferEncoding, "chunked")) {
            return failed("unknown transfer coding " + *transferEncoding);
        }
        r.framing = Framing::Chunked;
        while (true) {
            if (!takeLine(line)) return failed("chunk size missing");
            std::size_t size = 0;
            // Drops a chunk extension: "1a;x=y" leaves "1a", which is 26 bytes in hexadecimal.
            std::string_view digits = std::string_view(line).substr(0, line.find(';'));
            auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
            if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
                return failed("bad chunk size line: " + line);
            }
            if (size == 0) break;
            if (!takeBytes(size, r.body)) return failed("chunk cut short");
            std::string crlf;
            // The CRLF after the data is not counted in the chunk size. Left in the buffer, it
            // would be read as an empty size line.
            if (!takeBytes(2, crlf) || crlf != "\r\n") return failed("chunk not ended by CRLF");
        }
        // Trailer fields are read and dropped, up to the empty line, so that the next reply starts
        // at the front of the buffer.
        while (true) {  // trailer section
            if (!takeLine(line)) return failed("chunked body not ended");
            if (line.empty()) break;
        }
    } else if (contentLength) {
        std::size_t length = 0;
        auto [end, ec] = std::from_chars(contentLength->data(),
                                         contentLength->data() + contentLength->size(), length);
        // Refuses trailing characters, as in "12x", and numbers too large for size_t.
        if (ec != std::errc() || end != contentLength->data() + contentLength->size()) {
            return failed("bad Content-Length " + *contentLength);
        }
        r.framing = Framing::Length;
        if (!takeBytes(length, r.body)) return failed("body shorter than its Content-Length");
    } else {
        r.framing = Framing::UntilClose;
        while (fill()) {
        }
        // Here the end of the stream is what completes the body. A timeout leaves ended_ false and
        // a reset gives a "recv:" text, so both are reported as failures.
        if (!ended_ || !failure_.starts_with("the server closed")) return failed("body not ended");
        r.body = std::move(buffered_);
        buffered_.clear();
    }
    return r;
}

// Unread bytes mean that the server sent something more, so the answer is false without waiting.
bool Connection::closedByServer(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return false;
    if (!buffered_.empty()) return false;
    if (ended_) return true;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char byte;
    ssize_t n = ::recv(fd_, &byte, 1, 0);
    if (n > 0) {
        // The probe took this byte from the socket; putting it in the buffer keeps the next reply
        // whole.
        buffered_.push_back(byte);
        return false;
    }
    ended_ = true;
    return n == 0 || errno == ECONNRESET;
}

Reply exchange(std::string_view request) {
    Connection c;
    if (!c.connected()) {
        Reply r;
        r.failure = c.failure();
        return r;
    }
    if (!c.send(request)) {
        Reply r;
        r.failure = c.failure();
        return r;
    }
    // The match is exact, blank included: "head /" is read as a request whose reply may have a
    // body.
    return c.readReply(request.starts_with("HEAD "));
}

Reply get(std::string_view target) { return exchange(requestHead("GET", target)); }

// Each line in `extraHeaders` must bring its own CRLF, since the empty line that ends the head is
// appended directly after it.
std::string requestHead(std::string_view method, std::string_view target,
                        std::string_view extraHeaders) {
    std::string head(method);
    head += ' ';
    head += target;
    head += " HTTP/1.1\r\nHost: localhost:8080\r\n";
    head += extraHeaders;
    head += "\r\n";
    return head;
}

}  // namespace site
