// The Connection header of a reply, decided in one place for the replies
// that the reply writer frames and for the transport's own reply to
// "OPTIONS *".
#pragma once

#include <string>

#include "ruelle/http/message.hpp"

namespace ruelle::http {

// Appends the header line a reply needs to say whether its connection
// carries on: "close" when it ends after this reply; "keep-alive" when an
// HTTP/1.0 connection carries on (without it, HTTP/1.0 means close); none
// when an HTTP/1.1 one does, which is HTTP/1.1's default. A refusal always
// closes and writes its "Connection: close" itself.
inline void appendConnectionHeader(std::string& out, Version version, bool keepAlive) {
    if (!keepAlive) {
        out.append("Connection: close\r\n");
    } else if (version == Version::Http10) {
        out.append("Connection: keep-alive\r\n");
    }
}

}  // namespace ruelle::http
