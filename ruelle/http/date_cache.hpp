// The Date header's value, formatted at most once a second per thread.
#pragma once

#include <string_view>

namespace ruelle::http {

// "Thu, 31 Dec 2026 09:50:22 GMT" for the current second. The view stays
// valid until the calling thread asks again.
std::string_view currentHttpDate();

}  // namespace ruelle::http
