/*
 * Builds requests by plain concatenation, checking nothing, so malformed text passes through
 * unchanged; get calls request with the method fixed to GET.
 */
#include "requests.hpp"

namespace wire {

std::string request(std::string_view method, std::string_view target,
                    std::string_view extraHeaders) {
    std::string r(method);
    r += ' ';
    r += target;
    r += " HTTP/1.1\r\nHost: test\r\n";
    r += extraHeaders;
    r += "\r\n";
    return r;
}

std::string get(std::string_view target, std::string_view extraHeaders) {
    return request("GET", target, extraHeaders);
}

}  // namespace wire
