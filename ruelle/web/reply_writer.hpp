// The reply as a request's handlers write it: status (200 until set), bytes
// written and a committed flag. The first body write commits the status; a
// later change of status is ignored.
#pragma once

#include <cstdint>
#include <string_view>

#include "ruelle/base/error.hpp"
#include "ruelle/http/response_writer.hpp"

namespace ruelle::web {

class ReplyWriter {
public:
    void reset(http::ResponseWriter& transport) {
        transport_ = &transport;
        status_ = 200;
        size_ = 0;
        committed_ = false;
    }

    http::Headers& headers() { return transport_->headers(); }
    int status() const { return status_; }
    bool committed() const { return committed_; }
    std::uint64_t size() const { return size_; }

    // Records and commits the status with the headers set so far.
    void writeHeader(int status) {
        if (committed_) return;
        status_ = status;
        committed_ = true;
        transport_->writeHeader(status);
    }

    // Where the request's log lines go (see http::ResponseWriter).
    log::LineSink* lineSink() const { return transport_->lineSink(); }

    Error write(std::string_view bytes) {
        if (!committed_) writeHeader(status_);
        size_ += bytes.size();
        return transport_->write(bytes);
    }

private:
    http::ResponseWriter* transport_ = nullptr;
    int status_ = 200;
    std::uint64_t size_ = 0;
    bool committed_ = false;
};

}  // namespace ruelle::web
