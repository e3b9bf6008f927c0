/*
 * Builds two complete replies as text appended to the caller's buffer, without a ResponseWriter.
 */
#include "ruelle/http/transport_reply.hpp"

#include "ruelle/http/connection_header.hpp"
#include "ruelle/http/date_cache.hpp"
#include "ruelle/http/status.hpp"

namespace ruelle::http {

void appendRefusal(std::string& out, int status, std::string_view reason) {
    // The body is built first because its size goes into the head: 400 without a reason gives "400
    // Bad Request", so Content-Length is 15.
    std::string body = std::to_string(status);
    body += ' ';
    body += statusText(status);
    if (!reason.empty()) {
        body += ": ";
        body += reason;
    }
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += statusText(status);
    out += "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: ";
    out += std::to_string(body.size());
    out += "\r\n\r\n";
    out += body;
}

void appendOptionsAsterisk(std::string& out, Version version, bool keepAlive) {
    out += "HTTP/1.1 200 OK\r\nDate: ";
    out += currentHttpDate();
    out += "\r\nContent-Length: 0\r\n";
    appendConnectionHeader(out, version, keepAlive);
    // This blank line ends the head, so every header must be appended before it.
    out += "\r\n";
}

}  // namespace ruelle::http
