// The transport's diagnostics: plain lines "ruelle: message" on the output
// that it shares with the server log, no time stamp.
#pragma once

#include <string>
#include <string_view>

#include "ruelle/log/line_queue.hpp"

namespace ruelle::log {

class TransportLog {
public:
    TransportLog(std::string tag, LineQueue& output) : tag_(std::move(tag)), output_(output) {}

    // The line for `message`, with its LF.
    std::string text(std::string_view message) const;

    // Writes the line, waiting for room in the output if need be; for
    // threads that may wait. A serving thread offers text() to output()
    // instead.
    void line(std::string_view message);

    LineQueue& output() { return output_; }

private:
    std::string tag_;
    LineQueue& output_;
};

}  // namespace ruelle::log
