// A raw client over one TCP connection to a loopback address: it sends the
// bytes a test gives exactly as given (all at once, or one send per byte
// with no-delay on, so that every byte reaches the server in a read of its
// own) and reads replies strictly (reply.hpp), keeping whatever arrives
// after one reply for the next. Every wait has a deadline, so a server that
// stalls fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/reply.hpp"

namespace wire {

enum class Loopback { V4, V6 };  // 127.0.0.1 or [::1]

enum class Feed { Whole, ByteByByte };

const char* feedName(Feed feed);

class Client {
public:
    // Long enough for a server built with a thread sanitizer on a busy machine.
    static constexpr std::chrono::milliseconds kDefaultWait{20000};

    // Connects to the loopback address at `port`; connected() tells whether
    // that worked, error() why not.
    explicit Client(int port, Loopback address = Loopback::V4,
                    std::chrono::milliseconds wait = kDefaultWait);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client();

    bool connected() const { return fd_ >= 0; }
    // The client's own port, by which the server's end of the connection is
    // found in /proc/net/tcp6; 0 when not connected.
    int localPort() const;
    // Why the last call failed.
    const std::string& error() const { return error_; }

    // How long a read waits for the server.
    void setWait(std::chrono::milliseconds wait) { wait_ = wait; }

    // Caps the kernel's receive buffer (no automatic growth), so that a
    // client that does not read makes the server wait sooner.
    void limitReceiveBuffer(int bytes);

    // False once the peer refuses more bytes (it may have closed already,
    // which is not an error for a test that expects a refusal).
    bool send(std::string_view bytes, Feed feed = Feed::Whole);

    // Half-closes: the peer sees the end of the requests; replies still come.
    void finishSending();

    // Reads one reply; `toHead`: the request was a HEAD. A reply cut short,
    // malformed, or not there in time has its failure set. A reset is never
    // the end of a body: it may have destroyed a part of it.
    Reply readReply(bool toHead = false);

    // Every byte until the peer ends the connection cleanly; none on a
    // timeout or a reset (error() says which).
    std::optional<std::string> readToEnd();

    // True when the peer ends the connection cleanly with nothing more to
    // send: no byte is left unread and the next read sees the end of the
    // stream. A reset is not a clean end: it may destroy a reply in flight.
    bool closedByPeer();

    // True when no byte arrives within `quiet`, the connection still open.
    bool silentFor(std::chrono::milliseconds quiet);

    // Bytes received and not yet taken by a reply.
    const std::string& unread() const { return buffer_; }

private:
    using Deadline = std::chrono::steady_clock::time_point;
    // Reads more into buffer_ before the deadline; false at the end of the
    // stream, on an error or on timeout (eof_ and error_ tell which).
    bool fill(Deadline deadline);

    int fd_ = -1;
    std::chrono::milliseconds wait_;
    std::string buffer_;
    bool eof_ = false;
    bool reset_ = false;
    std::string error_;
};

// One request on a fresh connection, its reply read; a HEAD method on the
// request line is noticed, so that its reply is read without a body.
Reply exchange(int port, std::string_view request, Loopback address = Loopback::V4);

}  // namespace wire
