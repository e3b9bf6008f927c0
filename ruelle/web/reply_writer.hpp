// The reply as a request's handlers write it: status (200 until set), bytes
// written and a committed flag. The first body write commits the status; a
// later change of status is ignored. It holds none of that itself: the
// transport's reply writer, begun afresh for each request, owns the reply,
// and this is the handlers' view of it.
#pragma once

#include <cstdint>
#include <string_view>

#include "ruelle/base/error.hpp"
#include "ruelle/http/response_writer.hpp"

namespace ruelle::web {

class ReplyWriter {
public:
    // The reply of the request that `transport` has begun.
    void reset(http::ResponseWriter& transport) { transport_ = &transport; }

    http::Headers& headers() { return transport_->headers(); }
    int status() const { return transport_->status(); }
    bool committed() const { return transport_->headerWritten(); }
    std::uint64_t size() const { return transport_->bytesWritten(); }

    // Commits the status with the headers set so far.
    void writeHeader(int status) { transport_->writeHeader(status); }

    // Where the request's log lines go (see http::ResponseWriter).
    log::LineSink* lineSink() const { return transport_->lineSink(); }

    Error write(std::string_view bytes) { return transport_->write(bytes); }

private:
    http::ResponseWriter* transport_ = nullptr;
};

}  // namespace ruelle::web
