#include "ruelle/net/transport.hpp"

#include <sched.h>

#include "ruelle/net/accept_loop.hpp"
#include "ruelle/net/worker.hpp"

namespace ruelle::net {

std::size_t usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<std::size_t>(n) : 1;
}

Transport::Transport(http::RequestHandler& handler, log::TransportLog& log, std::size_t workers)
    : handler_(handler), log_(log), workerCount_(workers ? workers : usableCores()) {}

Error Transport::serve(Listener& listener) {
    if (workers_.empty()) {
        // Workers are never destroyed: connections keep using them until the
        // process ends.
        for (std::size_t i = 0; i < workerCount_; ++i) {
            auto* w = new Worker(handler_, log_);
            w->start();
            workers_.push_back(w);
        }
    }
    std::size_t next = 0;
    return runAcceptLoop(
        listener,
        [&](int fd) {
            workers_[next]->adopt(fd);
            next = (next + 1) % workers_.size();
        },
        log_);
}

}  // namespace ruelle::net
