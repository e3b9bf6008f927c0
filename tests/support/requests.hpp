// Request bytes as the tests write them most often.
#pragma once

#include <string>
#include <string_view>

namespace wire {

// "<method> <target> HTTP/1.1", a Host header, the extra header lines given
// (each ended by CRLF), then the empty line.
std::string request(std::string_view method, std::string_view target,
                    std::string_view extraHeaders = "");

// The same for GET.
std::string get(std::string_view target, std::string_view extraHeaders = "");

}  // namespace wire
