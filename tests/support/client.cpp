/*
 * Drives one blocking TCP socket and keeps what it receives in buffer_ until a caller takes it.
 * fill is where bytes come in: it waits with poll, appends to buffer_, and records the end of the
 * stream in eof_, reset_ and error_. readReply, readToEnd and closedByPeer are built on it and
 * share that state, so bytes left over by one call are seen by the next, and an end of stream once
 * seen stays known.
 */
#include "client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace wire {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever". With 0 it still picks up
// bytes that are already there.
int millisLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Closes the bracket that the caller opens in its message.
std::string unreadText(const std::string& buffer) {
    constexpr std::size_t kShown = 200;
    return std::to_string(buffer.size()) + " unread: \"" + buffer.substr(0, kShown) +
           (buffer.size() > kShown ? "\"...)" : "\")");
}

// Call it right after the failing call, before anything else can change errno.
std::string errnoText(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

}  // namespace

const char* feedName(Feed feed) { return feed == Feed::Whole ? "whole" : "byte by byte"; }

Client::Client(int port, Loopback address, std::chrono::milliseconds wait) : wait_(wait) {
    const bool v6 = address == Loopback::V6;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error_ = errnoText("socket");
        return;
    }
    // Without this, small sends could be held back and merged, and a byte-by-byte feed would not
    // reach the peer as separate pieces.
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    int rc;
    if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        a.sin6_addr = in6addr_loopback;
        rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0) {
        // The text is taken before close, which may change errno. Setting fd_ to -1 is what makes
        // connected() false.
        error_ = errnoText("connect");
        ::close(fd_);
        fd_ = -1;
    }
}

int Client::localPort() const {
    // Large enough for either family; ss_family then tells which layout to read the port from.
    sockaddr_storage a{};
    socklen_t size = sizeof a;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

Client::~Client() {
    if (fd_ >= 0) ::close(fd_);
}

void Client::limitReceiveBuffer(int bytes) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool Client::send(std::string_view bytes, Feed feed) {
    if (fd_ < 0) {
        error_ = "not connected";
        return false;
    }
    const std::size_t step = feed == Feed::Whole ? bytes.size() : 1;
    while (!bytes.empty()) {
        std::string_view piece = bytes.substr(0, step);
        while (!piece.empty()) {
            // With MSG_NOSIGNAL a closed peer gives an EPIPE error here instead of a SIGPIPE that
            // would end the test process.
            ssize_t n = ::send(fd_, piece.data(), piece.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                error_ = errnoText("send");
                return false;
            }
            // The kernel may take fewer bytes than offered, so the inner loop goes on with the
            // rest.
            piece.remove_prefix(static_cast<std::size_t>(n));
        }
        bytes.remove_prefix(std::min(step, bytes.size()));
    }
    return true;
}

void Client::finishSending() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

bool Client::fill(Deadline deadline) {
    if (fd_ < 0) {
        error_ = "not connected";
        return false;
    }
    // error_ keeps the text of the read that found the end.
    if (eof_) return false;
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
        // The time left is worked out again after an interrupting signal, so retries do not
        // lengthen the wait.
        ready = ::poll(&p, 1, millisLeft(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        error_ = "timed out waiting for bytes (" + unreadText(buffer_);
        return false;
    }
    if (ready < 0) {
        error_ = errnoText("poll");
        return false;
    }
    char chunk[64 * 1024];
    ssize_t n;
    do {
        n = ::recv(fd_, chunk, sizeof chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    // A failed recv ends the stream as well; reset_ keeps a reset apart from an orderly close.
    eof_ = true;
    if (n < 0) {
        reset_ = errno == ECONNRESET;
        error_ = errnoText("recv") + " (" + unreadText(buffer_);
    } else {
        error_ = "end of stream (" + unreadText(buffer_);
    }
    return false;
}

Reply Client::readReply(bool toHead) {
    // One deadline covers the whole reply, so a server that trickles bytes cannot renew the wait.
    const Deadline deadline = Clock::now() + wait_;
    while (true) {
        // A reset ends the stream too, but nothing after it can be trusted.
        Parsed p = parseReply(buffer_, {.toHead = toHead, .streamEnded = eof_ && !reset_});
        if (p.state == Parse::Complete) {
            // Removes just this reply's bytes; the start of the next one stays.
            buffer_.erase(0, p.used);
            return std::move(p.reply);
        }
        if (p.state == Parse::Malformed) return std::move(p.reply);
        // At a clean end the loop goes round once more, so that the parser learns the stream has
        // ended and can complete a body that runs until the close. This relies on parseReply
        // giving a final verdict once streamEnded is set. A timeout or a reset returns here with
        // fill's message.
        if (!fill(deadline) && !(eof_ && !reset_)) {
            Reply r;
            r.failure = error_;
            return r;
        }
    }
}

std::optional<std::string> Client::readToEnd() {
    const Deadline deadline = Clock::now() + wait_;
    while (fill(deadline)) {
    }
    // On a timeout eof_ is still false, and the bytes read so far stay in buffer_.
    if (!eof_ || reset_) return std::nullopt;
    // fill describes even a clean end as an error, which here is the success case.
    error_.clear();
    return std::exchange(buffer_, {});
}

bool Client::closedByPeer() {
    // Leftover bytes fail at once, and an end already seen needs no further wait. If fill times
    // out, eof_ stays false and so does the result.
    if (!buffer_.empty() || (!eof_ && fill(Clock::now() + wait_))) {
        error_ = "unexpected bytes after the reply: \"" + buffer_.substr(0, 200) + "\"";
        return false;
    }
    if (reset_) error_ = "the connection was reset instead of closed";
    return eof_ && !reset_;
}

bool Client::silentFor(std::chrono::milliseconds quiet) {
    if (fd_ < 0 || !buffer_.empty() || eof_) return false;
    pollfd p{fd_, POLLIN, 0};
    // Zero means the time ran out. A close also makes the socket readable, so it does not count as
    // silence.
    return ::poll(&p, 1, static_cast<int>(quiet.count())) == 0;
}

Reply exchange(int port, std::string_view request, Loopback address) {
    Client client(port, address);
    Reply failed;
    if (!client.connected() || !client.send(request)) {
        failed.failure = client.error();
        return failed;
    }
    // The space keeps a longer method name that starts with HEAD from matching.
    return client.readReply(request.starts_with("HEAD "));
}

}  // namespace wire
