// A raw HTTP/1.x client over one TCP connection: it sends exactly the bytes
// that a test gives and reads replies back as they come, keeping the raw
// header lines so that a test can count repeated headers and see their
// exact spelling. The body is framed as a client must frame it: none for a
// HEAD request or a 1xx, 204 or 304 status, else chunks, else a
// Content-Length, else everything until the server closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace site {

enum class Framing { None, Length, Chunked, UntilClose };

struct Reply {
    std::string failure;  // empty when a whole reply was read and parsed

    std::string statusLine;
    std::string version;  // "HTTP/1.1"
    int status = 0;
    std::string reason;
    std::vector<std::string> headerLines;                      // as received, without the CRLF
    std::vector<std::pair<std::string, std::string>> headers;  // name, trimmed value
    Framing framing = Framing::None;
    std::string body;  // decoded from chunks when chunked

    // Header names compare without regard to case.
    std::size_t count(std::string_view name) const;
    // The value of the first header of that name.
    std::optional<std::string> header(std::string_view name) const;
};

class Connection {
public:
    // Connects to 127.0.0.1:`port`; `failure()` says why when it could not.
    explicit Connection(std::uint16_t port = 8080);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    bool connected() const { return fd_ >= 0; }
    const std::string& failure() const { return failure_; }

    bool send(std::string_view bytes);
    // Half-closes: the server sees the end of the requests.
    void finishSending();

    // How long a read waits for the server (20 s unless set).
    void setReadTimeout(std::chrono::milliseconds timeout) { readTimeout_ = timeout; }

    // Reads the next reply. `toHead`: the reply answers a HEAD request.
    Reply readReply(bool toHead = false);

    // True when the server ends the connection (end of stream or reset)
    // within `timeout` without sending anything more.
    bool closedByServer(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    // Bytes received and not yet taken by a reply.
    const std::string& unread() const { return buffered_; }

private:
    // Reads more into the buffer; false at the end of the stream, on an
    // error or when the read timeout passes.
    bool fill();
    bool takeLine(std::string& line);
    bool takeBytes(std::size_t n, std::string& out);

    int fd_ = -1;
    // Long enough for a server built with a thread sanitizer on a busy machine.
    std::chrono::milliseconds readTimeout_{20000};
    std::string buffered_;
    std::string failure_;
    bool ended_ = false;
};

// One request on a fresh connection; a HEAD method on the request line is
// noticed, so that its reply is read without a body.
Reply exchange(std::string_view request);

// "GET <target> HTTP/1.1" with a Host header, on a fresh connection.
Reply get(std::string_view target);

// A request head with the given method and target, HTTP/1.1, Host header.
std::string requestHead(std::string_view method, std::string_view target,
                        std::string_view extraHeaders = "");

}  // namespace site
