// The time stamp of a log line: local time in RFC 3339 form.
#pragma once

#include <cstdint>
#include <string>

namespace ruelle::log {

// Appends the local time `unixNanos` in RFC 3339 form with up to nine
// fraction digits, trailing zeros (and the point) dropped; "Z" for a zero
// offset, else "+hh:mm" / "-hh:mm".
void appendRfc3339Local(std::string& out, std::int64_t unixNanos);

}  // namespace ruelle::log
