// Serving requests to a WebApp without sockets, the way a worker does it:
// the raw request bytes go through the transport's request loop into a
// string; then the string is read back as a reply. The log lines that the
// WebApp writes go to a pipe that the test reads.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ruelle/http/handler.hpp"
#include "ruelle/http/headers.hpp"
#include "ruelle/http/request_loop.hpp"
#include "ruelle/log/transport_log.hpp"

namespace ruelle::web::testing {

// A pipe whose write end is handed to a WebApp as its output; drain() returns
// everything written since the last drain.
class LogPipe {
public:
    LogPipe() {
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) ADD_FAILURE() << "pipe2 failed";
    }
    ~LogPipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    LogPipe(const LogPipe&) = delete;
    LogPipe& operator=(const LogPipe&) = delete;

    int writeEnd() const { return fds_[1]; }

    std::string drain() {
        std::string text;
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(fds_[0], chunk, sizeof chunk);
            if (n > 0) {
                text.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return text;
        }
    }

private:
    int fds_[2] = {-1, -1};
};

// A reply as it went out, taken apart.
struct SentReply {
    std::string raw;
    std::string statusLine;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;                                          // chunks joined
    bool chunked = false;

    std::size_t count(std::string_view name) const {
        std::size_t n = 0;
        for (const auto& [k, v] : headers)
            if (http::equalsIgnoreCase(k, name)) ++n;
        return n;
    }
    bool has(std::string_view name) const { return count(name) > 0; }
    // The first value of `name`, or empty.
    std::string header(std::string_view name) const {
        for (const auto& [k, v] : headers)
            if (http::equalsIgnoreCase(k, name)) return v;
        return {};
    }
    std::vector<std::string> headerNames() const {
        std::vector<std::string> names;
        for (const auto& [k, v] : headers) names.push_back(k);
        return names;
    }
};

// Parses one reply that fills `raw` exactly: a body framed by Content-Length
// or chunks must end where `raw` ends, and a body with neither runs to the
// end. Reports a test failure for anything else.
inline SentReply parseReply(std::string_view raw) {
    SentReply r;
    r.raw = std::string(raw);
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
        ADD_FAILURE() << "no end of head in reply: " << raw;
        return r;
    }
    std::string_view head = raw.substr(0, headEnd + 2);
    std::string_view rest = raw.substr(headEnd + 4);

    std::size_t lineEnd = head.find("\r\n");
    r.statusLine = std::string(head.substr(0, lineEnd));
    if (r.statusLine.size() >= 12 && r.statusLine.compare(0, 9, "HTTP/1.1 ") == 0) {
        r.status = std::stoi(r.statusLine.substr(9, 3));
    } else {
        ADD_FAILURE() << "bad status line: " << r.statusLine;
    }
    head.remove_prefix(lineEnd + 2);
    while (!head.empty()) {
        lineEnd = head.find("\r\n");
        std::string_view line = head.substr(0, lineEnd);
        head.remove_prefix(lineEnd + 2);
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) {
            ADD_FAILURE() << "bad header line: " << line;
            continue;
        }
        r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }

    if (r.header("Transfer-Encoding") == "chunked") {
        r.chunked = true;
        for (;;) {
            const std::size_t sizeEnd = rest.find("\r\n");
            if (sizeEnd == std::string_view::npos) {
                ADD_FAILURE() << "chunk size line not ended";
                return r;
            }
            const std::size_t size = std::stoul(std::string(rest.substr(0, sizeEnd)), nullptr, 16);
            rest.remove_prefix(sizeEnd + 2);
            if (rest.size() < size + 2 || rest.substr(size, 2) != "\r\n") {
                ADD_FAILURE() << "chunk data not followed by CRLF";
                return r;
            }
            r.body.append(rest.substr(0, size));
            rest.remove_prefix(size + 2);
            if (size == 0) break;
        }
        EXPECT_TRUE(rest.empty()) << "bytes after the last chunk: " << rest;
    } else if (r.has("Content-Length")) {
        EXPECT_EQ(r.header("Content-Length"), std::to_string(rest.size()))
            << "Content-Length does not match the bytes that follow the head";
        r.body = std::string(rest);
    } else {
        r.body = std::string(rest);
    }
    return r;
}

// What one served request left behind.
struct Exchange {
    std::string out;  // the bytes that would have been sent
    bool closeAfter = false;
    SentReply reply() const { return parseReply(out); }
};

struct ServeOptions {
    // The transport is gone before the handler runs: every write fails.
    bool brokenTransport = false;
};

// Sets the writer's transport as gone before the handler runs.
class BrokenTransport final : public http::RequestHandler {
public:
    explicit BrokenTransport(http::RequestHandler& inner) : inner_(inner) {}
    void serve(http::Request& request, http::ResponseWriter& w) override {
        w.setBroken();
        inner_.serve(request, w);
    }

private:
    http::RequestHandler& inner_;
};

// The transport's own lines (a query holding ";") are not the WebApp's, which
// the tests check: they go to standard error.
inline log::TransportLog& transportLog() {
    static log::LineQueue output(2);
    static log::TransportLog log("ruelle", output);
    return log;
}

// Serves the one request in `rawRequest` to `handler` through the
// transport's request loop.
inline Exchange serveRaw(http::RequestHandler& handler, std::string_view rawRequest,
                         ServeOptions options = {}) {
    Exchange ex;
    BrokenTransport broken(handler);
    http::RequestLoop loop(options.brokenTransport ? broken : handler, transportLog());
    http::ConnectionInput input;
    const http::Batch batch = loop.feed(input, rawRequest);
    ex.out = loop.out();
    ex.closeAfter = batch.close;
    if (batch.answered != 1 || batch.refused || input.hasPending()) {
        ADD_FAILURE() << "not one request answered (" << batch.answered << "): " << rawRequest
                      << "\nreplies: " << ex.out;
    }
    return ex;
}

// "<method> <target> HTTP/1.1" with a Host header.
inline std::string requestBytes(std::string_view method, std::string_view target) {
    std::string r;
    r.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: h\r\n\r\n");
    return r;
}

inline SentReply serve(http::RequestHandler& handler, std::string_view method,
                       std::string_view target, ServeOptions options = {}) {
    return serveRaw(handler, requestBytes(method, target), options).reply();
}

}  // namespace ruelle::web::testing
