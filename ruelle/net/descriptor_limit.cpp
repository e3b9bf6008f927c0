#include "ruelle/net/descriptor_limit.hpp"

#include <sys/resource.h>

namespace ruelle::net {

void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    // Refused, say, when the hard limit is above the kernel's ceiling of
    // descriptors per process: the soft limit then stays as it was.
    [[maybe_unused]] int refused = ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace ruelle::net
