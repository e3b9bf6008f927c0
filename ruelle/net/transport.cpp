#include "ruelle/net/transport.hpp"

#include <fcntl.h>
#include <sched.h>

#include <cerrno>
#include <memory>
#include <new>

#include "ruelle/base/error_text.hpp"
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

Error Transport::open(Listener& listener) {
    // The workers accept without blocking; the accept loop waits in poll.
    int flags = ::fcntl(listener.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(listener.fd(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return Error::fromText("start workers: fcntl: " + errorText(errno));
    }
    try {
        return makeWorkers(listener);
    } catch (const std::bad_alloc&) {
        return Error::fromText("start workers: " + errorText(ENOMEM));
    }
}

Error Transport::makeWorkers(Listener& listener) {
    auto trouble = std::make_unique<AcceptTrouble>();
    if (Error e = trouble->open()) return e;
    // Every descriptor first, so that a shortage leaves no thread running.
    std::vector<std::unique_ptr<Worker>> made;
    for (std::size_t i = 0; i < workerCount_; ++i) {
        made.push_back(std::make_unique<Worker>(handler_, log_));
        if (Error e = made.back()->open(listener.fd(), *trouble)) return e;
    }
    workers_.reserve(made.size());
    // A started worker is never destroyed, nor the trouble it reports to:
    // connections keep using them until the process ends.
    trouble_ = trouble.release();
    for (auto& w : made) {
        if (Error e = w->start()) return e;
        workers_.push_back(w.release());
    }
    return {};
}

Error Transport::serve(Listener& listener) {
    for (Worker* w : workers_) w->release();
    std::size_t next = 0;
    return runAcceptLoop(
        listener, *trouble_,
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
