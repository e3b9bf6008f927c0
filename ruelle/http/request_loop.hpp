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
//
// Every log line written while a request is served (a crashed handler, a
// query holding ";", an error reply that could not be written) is offered
// to the log's output without waiting. When the output has no room, the
// line is held in the connection's input and the batch ends after that
// request: the request and everything after it on its connection wait,
// while other connections go on, until the held lines are queued
// (offerHeld(), once the output's waiter is told there is room).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ruelle/http/handler.hpp"
#include "ruelle/http/limits.hpp"
#include "ruelle/http/request.hpp"
#include "ruelle/http/request_parser.hpp"
#include "ruelle/http/response_writer.hpp"
#include "ruelle/log/line_queue.hpp"
#include "ruelle/log/line_sink.hpp"
#include "ruelle/log/transport_log.hpp"

namespace ruelle::http {

// What one connection keeps between two batches.
class ConnectionInput {
public:
    // Bytes wait that the next batch will look at (a request that is not
    // complete, or complete requests after a batch that was cut).
    bool hasPending() const { return !pending_.empty(); }
    std::size_t capacity() const { return pending_.capacity(); }
    // Drops what is pending and gives its memory back (held lines stay).
    void release();

    // Log lines of the last request answered that wait for room in the
    // log's output, in order; the connection is not fed while it has any.
    bool holdsLines() const { return held_ != nullptr; }

private:
    friend class RequestLoop;

    struct HeldLine {
        log::LineQueue* output;
        std::string text;
    };

    std::string pending_;
    // Made only when a line is held, so that an idle connection stays small.
    std::unique_ptr<std::vector<HeldLine>> held_;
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
    // The batch stopped after a request whose log lines wait in the input:
    // out() up to heldFrom may go now, the rest (that request's reply, if it
    // has one) goes once offerHeld() has queued the lines; then feed again
    // (close: the connection closes instead).
    bool held = false;
    std::size_t heldFrom = 0;
};

class RequestLoop final : private log::LineSink {
public:
    // Diagnostics (a crashed handler, a query holding ";") go to `log`;
    // `waiter` is told when the log's output has room again after it
    // refused a line.
    RequestLoop(RequestHandler& handler, log::TransportLog& log, log::RoomWaiter* waiter = nullptr);
    RequestLoop(const RequestLoop&) = delete;
    RequestLoop& operator=(const RequestLoop&) = delete;

    // Answers, in order, every complete request in what `input` holds
    // followed by `received`, and keeps the rest in `input`. The replies
    // replace what out() held. Not for an input that holds lines.
    Batch feed(ConnectionInput& input, std::string_view received);

    // The bytes to send for the last batch.
    const std::string& out() const { return out_; }

    // Offers the lines that `input` holds to the log's output again, in
    // order; true once they are all queued (the waiter is told when there
    // is room for the rest).
    bool offerHeld(ConnectionInput& input);

private:
    // Answers the request just parsed; false when the connection must close
    // after it.
    bool answer(Batch& batch);
    // Every line written while serving goes out here.
    void logLine(std::string_view message);
    void line(log::LineQueue& output, std::string line) override;

    RequestHandler& handler_;
    log::TransportLog& log_;
    log::RoomWaiter* waiter_;
    ConnectionInput* serving_ = nullptr;  // the input whose request is being answered
    Request request_;
    std::string out_;
    std::string staging_;
    ResponseWriter writer_{out_, staging_};
};

}  // namespace ruelle::http
