// The accept loop: accepts connections one after another on the calling
// thread and hands each to a worker. A temporary failure (EINTR, EMFILE,
// ENFILE, EAGAIN, ETIMEDOUT, or an accept that failed with ECONNRESET or
// ECONNABORTED) is logged and retried after 5 ms, the delay doubling up to
// 1 s and starting again after a success; any other failure closes the
// listener and ends the loop with that failure.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "ruelle/base/error.hpp"
#include "ruelle/log/transport_log.hpp"
#include "ruelle/net/listener.hpp"

namespace ruelle::net {

// Called with each accepted, configured, non-blocking socket.
using ConnectionSink = std::function<void(int fd)>;

Error runAcceptLoop(Listener& listener, const ConnectionSink& sink, log::TransportLog& log);

// The next retry delay after `previous` (zero at first).
std::chrono::milliseconds nextAcceptDelay(std::chrono::milliseconds previous);
// "5ms" ... "640ms", "1s".
std::string formatDelay(std::chrono::milliseconds delay);

bool isTemporaryAcceptError(int code);

}  // namespace ruelle::net
