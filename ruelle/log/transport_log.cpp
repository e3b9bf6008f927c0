/*
 * Frames a message as tag, colon, blank and LF, the three extra bytes that text() reserves, and
 * queues it unescaped.
 */
#include "ruelle/log/transport_log.hpp"

namespace ruelle::log {

std::string TransportLog::text(std::string_view message) const {
    std::string text;
    text.reserve(tag_.size() + message.size() + 3);
    text += tag_;
    text += ": ";
    text += message;
    text += '\n';
    return text;
}

void TransportLog::line(std::string_view message) { output_.push(text(message)); }

}  // namespace ruelle::log
