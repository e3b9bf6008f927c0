// What a connection does with the bytes it receives, without the socket:
// parse each request, answer it through the handler (or refuse it with the
// transport's own reply), decide whether the connection carries on, and
// collect the replies of a batch in one output buffer. The worker drives it
// with its sockets; the tests, the benchmarks and the fuzz targets drive the
// same code with plain buffers.
//
// A RequestLoop serves many connections in turn, on one thread: it holds
// what lives only while one batch is answered (the request, the reply
// writer, the output). Each connection has a ConnectionInput of its own: the
// start of a request that is not complete yet and the parser's place in it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ruelle/http/handler.hpp"
#include "ruelle/http/limits.hpp"
#include "ruelle/http/request.hpp"
#include "ruelle/http/request_parser.hpp"
#include "ruelle/http/response_writer.hpp"
#include "ruelle/log/transport_log.hpp"

namespace ruelle::http {

// What one connection keeps between two batches.
class ConnectionInput {
public:
    // Bytes wait that the next batch will look at (a request that is not
    // complete, or complete requests after a batch that was cut).
    bool hasPending() const { return !pending_.empty(); }
    std::size_t capacity() const { return pending_.capacity(); }
    // Drops what is pending and gives its memory back.
    void release();

private:
    friend class RequestLoop;

    std::string pending_;
    RequestParser parser_;  // resumes within pending_ (empty: within the bytes received)
    bool continueSent_ = false;
};

// What one feed did.
struct Batch {
    // Requests whose reply is in out(): every request parsed, except one
    // whose handler failed.
    std::size_t answered = 0;
    // The batch ends with the transport's refusal of bytes that do not parse.
    bool refused = false;
    // The connection closes once out() is sent: nothing more is parsed.
    bool close = false;
    // The batch stopped at kMaxBatchBytes: complete requests may wait; feed
    // again, with nothing new, once out() is sent.
    bool cut = false;
};

class RequestLoop {
public:
    // Diagnostics (a crashed handler, a query holding ";") go to `log`.
    RequestLoop(RequestHandler& handler, log::TransportLog& log) : handler_(handler), log_(log) {}
    RequestLoop(const RequestLoop&) = delete;
    RequestLoop& operator=(const RequestLoop&) = delete;

    // Answers, in order, every complete request in what `input` holds
    // followed by `received`, and keeps the rest in `input`. The replies
    // replace what out() held.
    Batch feed(ConnectionInput& input, std::string_view received);

    // The bytes to send for the last batch.
    const std::string& out() const { return out_; }

private:
    // Answers the request just parsed; false when the connection must close
    // after it.
    bool answer(Batch& batch);
    // Every line written while serving goes out here.
    void logLine(std::string_view message);

    RequestHandler& handler_;
    log::TransportLog& log_;
    Request request_;
    std::string out_;
    std::string staging_;
    ResponseWriter writer_{out_, staging_};
};

}  // namespace ruelle::http
