#include "ruelle/log/transport_log.hpp"

#include "ruelle/log/colour.hpp"

namespace ruelle::log {

void TransportLog::line(std::string_view message) {
    std::string text;
    text.reserve(tag_.size() + message.size() + 3);
    text += tag_;
    text += ": ";
    text += message;
    text += '\n';
    std::lock_guard lock(mutex_);
    writeAll(fd_, text);
}

}  // namespace ruelle::log
