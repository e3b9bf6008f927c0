// Where a line goes that is written while a request is served. The request
// loop is one: it queues the line on the log's output, or, when the output
// has no room, holds it with the request's connection, which then waits
// (its worker does not) until the line can be queued.
#pragma once

#include <string>

#include "ruelle/log/line_queue.hpp"

namespace ruelle::log {

class LineSink {
public:
    // `line` is one whole line with its LF, for the log's `output`.
    virtual void line(LineQueue& output, std::string line) = 0;

protected:
    ~LineSink() = default;
};

}  // namespace ruelle::log
