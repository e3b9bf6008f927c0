// The transport's diagnostics: plain lines "ruelle: message" on standard
// output, no time stamp, each in one write under this log's own lock.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace ruelle::log {

class TransportLog {
public:
    TransportLog(std::string tag, int fd) : tag_(std::move(tag)), fd_(fd) {}

    void line(std::string_view message);

private:
    std::string tag_;
    int fd_;
    std::mutex mutex_;
};

}  // namespace ruelle::log
