// The HTTP/1.1 server transport: one worker per core that the process may
// run on (so that pinning the process with taskset gives it that many
// workers), each accepting and serving connections, and the accept loop on
// the calling thread, which takes over accepting when the workers meet a
// failure (see accept_loop.hpp).
//
// Everything serving needs (each worker's event loop and thread, the accept
// loop's event) is made by open(), before the server announces itself, and
// a failure there is an error value like a failure to listen. The transport
// does not make fewer workers when descriptors are short: a limit too small
// for the workers leaves almost none for clients, and the operator chose
// the cores.
#pragma once

#include <cstddef>
#include <vector>

#include "ruelle/base/error.hpp"
#include "ruelle/http/handler.hpp"
#include "ruelle/log/transport_log.hpp"
#include "ruelle/net/listener.hpp"

namespace ruelle::net {

class AcceptTrouble;
class Worker;

class Transport {
public:
    // workers == 0: one per core in the process's affinity mask.
    Transport(http::RequestHandler& handler, log::TransportLog& log, std::size_t workers = 0);

    // Makes the accept loop's event and the workers, and starts the workers
    // on `listener`; returns the first failure (its text names the call and
    // the system's reason), after which nothing more is made. Once this
    // succeeds the workers may accept.
    Error open(Listener& listener);

    // Runs the accept loop of an opened transport until accepting fails;
    // returns that failure. The workers and their connections live until the
    // process ends.
    Error serve(Listener& listener);

private:
    Error makeWorkers(Listener& listener);

    http::RequestHandler& handler_;
    log::TransportLog& log_;
    std::size_t workerCount_;
    AcceptTrouble* trouble_ = nullptr;
    std::vector<Worker*> workers_;
};

// The number of cores the process may run on (at least 1).
std::size_t usableCores();

}  // namespace ruelle::net
