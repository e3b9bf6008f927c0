// Writing bytes to a descriptor whole: the one write of a log line or of a
// start-up message.
#pragma once

#include <string_view>

namespace ruelle {

// Writes all of `bytes` to `fd` in one write call where the system allows;
// failures are ignored (a broken pipe still raises its signal).
void writeAll(int fd, std::string_view bytes);

}  // namespace ruelle
