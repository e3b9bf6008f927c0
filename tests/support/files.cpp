/*
 * Reads a file back with positional reads, leaving the descriptor's own offset unmoved.
 */
#include "support/files.hpp"

#include <unistd.h>

#include <cerrno>

namespace wire {

std::string readWholeFile(int fd) {
    std::string bytes;
    if (fd < 0) return bytes;
    char buffer[65536];
    off_t offset = 0;
    while (true) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both return the bytes gathered so far.
        if (n <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

}  // namespace wire
