// Standard reason phrases of HTTP status codes.
#pragma once

#include <string_view>

namespace ruelle::http {

// "Not Found" for 404 and so on; empty for a code without a standard text.
std::string_view statusText(int status);

// Whether a reply with this status never has a body (1xx, 204, 304).
inline bool statusHasNoBody(int status) {
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

}  // namespace ruelle::http
