// Serving requests to a WebApp without sockets, the way a worker does it:
// the raw request bytes go through the transport's request loop into a
// string; then the string is read back as a reply by the parser that the
// socket tests use. The log lines that the WebApp writes go to a pipe that
// the test reads.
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
#include "ruelle/http/request_loop.hpp"
#include "ruelle/log/transport_log.hpp"
#include "support/checks.hpp"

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

using wire::Reply;

// What one served request left behind.
struct Exchange {
    std::string out;  // the bytes that would have been sent
    bool closeAfter = false;
    bool toHead = false;

    // The one reply in `out`, which must end where `out` ends (a body without
    // a length only when the connection closes after it); anything else is
    // a test failure.
    Reply reply() const {
        std::vector<Reply> replies =
            wire::parseReplies(out, {.toHead = toHead, .streamEnded = closeAfter});
        if (replies.size() != 1 || !replies[0].ok()) {
            ADD_FAILURE() << "not one whole reply: "
                          << (replies.empty() ? "none" : replies.back().failure) << "\n"
                          << out;
        }
        return replies.empty() ? Reply{} : replies.back();
    }
};

struct ServeOptions {
    // The handler writes through a reply writer whose writes all fail, as
    // they would where the reply could not be delivered (the transport's
    // writer never fails: its bytes go to the connection's output). The
    // transport's own reply is then empty.
    bool failingWrites = false;
};

// Where a failing writer's head goes: nowhere that is sent.
struct LostOutput {
    std::string out, staging;
};

// A reply writer whose every write fails (after committing the status, as
// any write does).
class FailingWriter final : private LostOutput, public http::ResponseWriter {
public:
    FailingWriter() : http::ResponseWriter(LostOutput::out, LostOutput::staging) {}
    Error write(std::string_view) override {
        writeHeader(status());
        return Error::fromText("write: connection reset by peer");
    }
};

// Hands the handler a failing writer in place of the transport's, for the
// same request.
class WithFailingWrites final : public http::RequestHandler {
public:
    explicit WithFailingWrites(http::RequestHandler& inner) : inner_(inner) {}
    void serve(http::Request& request, http::ResponseWriter& w) override {
        FailingWriter failing;
        failing.begin(request.head.version, request.method() == "HEAD", true);
        failing.setLineSink(w.lineSink());
        inner_.serve(request, failing);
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
    WithFailingWrites failing(handler);
    http::RequestLoop loop(options.failingWrites ? failing : handler, transportLog());
    http::ConnectionInput input;
    const http::Batch batch = loop.feed(input, rawRequest);
    ex.out = loop.out();
    ex.closeAfter = batch.close;
    ex.toHead = rawRequest.starts_with("HEAD ");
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

inline Reply serve(http::RequestHandler& handler, std::string_view method, std::string_view target,
                   ServeOptions options = {}) {
    return serveRaw(handler, requestBytes(method, target), options).reply();
}

}  // namespace ruelle::web::testing
