/*
 * Looks up fields through the header list and resets a head between requests.
 */
#include "ruelle/http/message.hpp"

namespace ruelle::http {

std::string_view RequestHead::header(std::string_view name) const { return headers.find(name); }

// Resets every field to its default; one added to the struct needs a line here, or its value leaks
// into the next request.
void RequestHead::clear() {
    method = {};
    target = {};
    pathAsSent = {};
    queryAsSent = {};
    asteriskTarget = false;
    version = Version::Http11;
    headers.clear();  // keeps its storage for the next request
    framing = BodyFraming::None;
    contentLength = 0;
    bodyNotRead = false;
    connectionClose = false;
    connectionKeepAlive = false;
    expectContinue = false;
}

}  // namespace ruelle::http
