// Accepting connections.
//
// In the ordinary case every worker accepts from the shared listener in its
// own event loop (one worker is woken per pending connection), so a new
// connection is served on the thread that accepted it, with no hand-off.
// When an accept fails with anything but "nothing pending", the worker stops
// accepting and reports the failure to the accept loop on the main thread,
// which stops every worker's accepting and alone then retries: a temporary
// failure is logged and retried after 5 ms, the delay doubling up to 1 s;
// once an accept succeeds the workers accept again and the next failure
// starts from 5 ms. Temporary are a passing shortage (EMFILE, ENFILE,
// ENOBUFS, ENOMEM), an interruption (EINTR, EAGAIN) and every error that
// belongs to the one pending connection, which Linux reports through accept
// (ETIMEDOUT, ECONNRESET, ECONNABORTED, ENETDOWN, EPROTO, ENOPROTOOPT,
// EHOSTDOWN, ENONET, EHOSTUNREACH, EOPNOTSUPP, ENETUNREACH, and EPERM when a
// firewall rule refused that connection): no client can end serving. Only a
// failure of the listener itself (EBADF, EINVAL, ENOTSOCK, EFAULT) closes the
// listener and ends the loop with that failure.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "ruelle/base/error.hpp"
#include "ruelle/log/transport_log.hpp"
#include "ruelle/net/listener.hpp"

namespace ruelle::net {

// Workers' reports of failed accepts to the accept loop.
class AcceptTrouble {
public:
    AcceptTrouble() = default;
    AcceptTrouble(const AcceptTrouble&) = delete;
    AcceptTrouble& operator=(const AcceptTrouble&) = delete;
    ~AcceptTrouble();
    // Makes the event that a report sets; before any other call.
    Error open();
    // Callable from any worker; the first unseen report wins.
    void report(int code);
    // Blocks until a report arrives; returns its errno.
    int wait();
    // Forgets the reports not yet seen.
    void clear();

private:
    int event_ = -1;
    std::atomic<int> code_{0};
};

// Called with each connection that the accept loop itself accepted.
using ConnectionSink = std::function<void(int fd)>;
// Stops, or lets again, the workers' accepting.
using SwitchWorkers = std::function<void(bool accept)>;

// Runs on the main thread until accepting fails for good.
Error runAcceptLoop(Listener& listener, AcceptTrouble& trouble, const ConnectionSink& sink,
                    const SwitchWorkers& workersAccept, log::TransportLog& log);

// The next retry delay after `previous` (zero at first).
std::chrono::milliseconds nextAcceptDelay(std::chrono::milliseconds previous);
// "5ms" ... "640ms", "1s".
std::string formatDelay(std::chrono::milliseconds delay);

// False only for the listener's own failures, which end serving.
bool isTemporaryAcceptError(int code);

}  // namespace ruelle::net
