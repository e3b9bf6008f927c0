// localtime_r breaks the instant down in the time zone that the process
// read at start (tzset); each field is then written zero-padded, without
// the locale or a format string.
#include "ruelle/log/local_time.hpp"

#include <cstdlib>
#include <ctime>

namespace ruelle::log {
namespace {

// Appends `value` (never negative here) in decimal, zero-padded to `width` digits.
void appendPadded(std::string& out, long value, int width) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < static_cast<int>(sizeof digits));
    for (int i = count; i < width; ++i) out += '0';
    while (count > 0) out += digits[--count];
}

}  // namespace

void appendRfc3339Local(std::string& out, std::int64_t unixNanos) {
    constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
    // Floor division, so that an instant before 1970 keeps a positive fraction.
    std::int64_t seconds = unixNanos / kNanosPerSecond;
    std::int64_t nanos = unixNanos % kNanosPerSecond;
    if (nanos < 0) {
        nanos += kNanosPerSecond;
        --seconds;
    }
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&time, &local);

    appendPadded(out, local.tm_year + 1900L, 4);
    out += '-';
    appendPadded(out, local.tm_mon + 1, 2);
    out += '-';
    appendPadded(out, local.tm_mday, 2);
    out += 'T';
    appendPadded(out, local.tm_hour, 2);
    out += ':';
    appendPadded(out, local.tm_min, 2);
    out += ':';
    appendPadded(out, local.tm_sec, 2);

    if (nanos != 0) {
        int digits = 9;
        while (nanos % 10 == 0) {
            nanos /= 10;
            --digits;
        }
        out += '.';
        appendPadded(out, static_cast<long>(nanos), digits);
    }

    if (local.tm_gmtoff == 0) {
        out += 'Z';
        return;
    }
    out += local.tm_gmtoff < 0 ? '-' : '+';
    const long offsetMinutes = std::labs(local.tm_gmtoff) / 60;
    appendPadded(out, offsetMinutes / 60, 2);
    out += ':';
    appendPadded(out, offsetMinutes % 60, 2);
}

}  // namespace ruelle::log
