/*
 * Repeats write until the bytes run out or an error other than EINTR occurs.
 */
#include "ruelle/base/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace ruelle {

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A short write leaves the tail for another round.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace ruelle
