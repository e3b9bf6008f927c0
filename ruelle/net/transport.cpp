#include "ruelle/net/transport.hpp"

#include <fcntl.h>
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
    // The workers accept without blocking; the accept loop waits in poll.
    int flags = ::fcntl(listener.fd(), F_GETFL);
    ::fcntl(listener.fd(), F_SETFL, flags | O_NONBLOCK);
    // Workers are never destroyed: connections keep using them until the
    // process ends.
    auto* trouble = new AcceptTrouble;
    for (std::size_t i = 0; i < workerCount_; ++i) {
        auto* w = new Worker(handler_, log_);
        w->start(listener.fd(), *trouble);
        workers_.push_back(w);
    }
    std::size_t next = 0;
    return runAcceptLoop(
        listener, *trouble,
        [&](int fd) {
            workers_[next]->adopt(fd);
            next = (next + 1) % workers_.size();
        },
        [&](bool accept) {
            for (Worker* w : workers_) w->setAccepting(accept);
        },
        log_);
}

}  // namespace ruelle::net
