// The HTTP/1.1 server transport: one worker per core that the process may
// run on (so that pinning the process with taskset gives it that many
// workers), each accepting and serving connections, and the accept loop on
// the calling thread, which takes over accepting when the workers meet a
// failure (see accept_loop.hpp).
#pragma once

#include <cstddef>
#include <vector>

#include "ruelle/base/error.hpp"
#include "ruelle/http/handler.hpp"
#include "ruelle/log/transport_log.hpp"
#include "ruelle/net/listener.hpp"

namespace ruelle::net {

class Worker;

class Transport {
public:
    // workers == 0: one per core in the process's affinity mask.
    Transport(http::RequestHandler& handler, log::TransportLog& log, std::size_t workers = 0);

    // Serves until accepting fails; returns that failure. The workers and
    // their connections live until the process ends.
    Error serve(Listener& listener);

private:
    http::RequestHandler& handler_;
    log::TransportLog& log_;
    std::size_t workerCount_;
    std::vector<Worker*> workers_;
};

// The number of cores the process may run on (at least 1).
std::size_t usableCores();

}  // namespace ruelle::net
