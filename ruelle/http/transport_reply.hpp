// The transport's own replies, written without going through any handler.
#pragma once

#include <string>
#include <string_view>

#include "ruelle/http/message.hpp"

namespace ruelle::http {

// A refusal (400, 417, 431, 501, 505): plain text naming the status and,
// after ": ", the reason; "Connection: close"; no Date header.
void appendRefusal(std::string& out, int status, std::string_view reason);

// The reply to "OPTIONS *": 200 with an empty body.
void appendOptionsAsterisk(std::string& out, Version version, bool keepAlive);

// The interim reply to "Expect: 100-continue".
inline constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace ruelle::http
