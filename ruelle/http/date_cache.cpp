/*
 * Formats the current time as an HTTP date, with the cached text held per thread so that no lock
 * is needed.
 */
#include "ruelle/http/date_cache.hpp"

#include <ctime>

namespace ruelle::http {

std::string_view currentHttpDate() {
    // No present-day clock reading equals -1, so a thread's first call formats.
    thread_local std::time_t cachedSecond = -1;
    thread_local char text[32];
    thread_local std::size_t length = 0;

    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec != cachedSecond) {
        cachedSecond = now.tv_sec;
        std::tm utc{};
        gmtime_r(&now.tv_sec, &utc);
        length = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    }
    return {text, length};
}

}  // namespace ruelle::http
