// A raw HTTP/1.1 client for the transport tests: it sends bytes exactly as
// given (all at once, or one send per byte with no-delay on, so that every
// byte reaches the server in a read of its own) and reads replies strictly,
// keeping whatever arrives after one reply for the next. Every wait has a
// deadline, so a server that stalls fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruelle::net::testing {

enum class Feed { Whole, ByteByByte };

const char* feedName(Feed feed);

// How the body of a reply was delimited.
enum class Framing { Length, Chunked, UntilClose, None };

struct Reply {
    std::string statusLine;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::string body;                                          // chunks decoded
    Framing framing = Framing::None;

    // Number of headers of that name, compared case-insensitively.
    std::size_t count(std::string_view name) const;
    // The first value of that name; empty when absent.
    std::string header(std::string_view name) const;
};

class RawClient {
public:
    static constexpr std::chrono::milliseconds kDefaultWait{10000};

    // Connects to 127.0.0.1:port; connected() tells whether that worked.
    explicit RawClient(int port, std::chrono::milliseconds wait = kDefaultWait);
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient();

    bool connected() const { return fd_ >= 0; }

    // The client's own port, by which the server's end of the connection is
    // found in /proc/net/tcp6; 0 when not connected.
    int localPort() const;

    // Caps the kernel's receive buffer (no automatic growth), so that a
    // client that does not read makes the server wait sooner.
    void limitReceiveBuffer(int bytes);

    // False once the peer refuses more bytes (it may have closed already,
    // which is not an error for a test that expects a refusal).
    bool send(std::string_view bytes, Feed feed = Feed::Whole);

    // Half-closes: the peer sees the end of the requests; replies still come.
    void finishSending();

    // Reads one reply. `toHead`: the request was a HEAD (no body follows).
    // On failure, error() says why.
    std::optional<Reply> readReply(bool toHead = false);

    // True when the peer ends the connection cleanly with nothing more to
    // send: no byte is left unread and the next read sees the end of the
    // stream. A reset is not a clean end: it may destroy a reply in flight.
    bool closedByPeer();

    // True when no byte arrives within `quiet`, the connection still open.
    bool silentFor(std::chrono::milliseconds quiet);

    const std::string& error() const { return error_; }

private:
    // Reads more into buffer_ before the deadline; false at the end of the
    // stream, on an error or on timeout (eof_ or error_ tell which).
    bool fill(std::chrono::steady_clock::time_point deadline);
    // Waits until buffer_ holds `n` bytes past `from`.
    bool need(std::size_t from, std::size_t n, std::chrono::steady_clock::time_point deadline);
    bool readChunked(std::size_t& pos, std::string& body,
                     std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::chrono::milliseconds wait_;
    std::string buffer_;
    bool eof_ = false;
    bool reset_ = false;
    std::string error_;
};

// "GET <target> HTTP/1.1", a Host header, the extra header lines given
// (each ended by CRLF), then the empty line.
std::string get(std::string_view target, std::string_view extraHeaders = "");

}  // namespace ruelle::net::testing
