// The listening socket: one TCP socket on the wildcard address, dual-stack
// IPv6 where the host allows (else IPv4), address reuse on, backlog from the
// system's setting (128 when it cannot be read). Accepted connections
// inherit no-delay and keep-alive (180 s) from it.
#pragma once

#include <string>
#include <string_view>

#include "ruelle/base/error.hpp"

namespace ruelle::net {

class Listener {
public:
    // `address` is ":PORT" (all interfaces). Errors read
    // "listen tcp :8080: bind: address already in use".
    static Result<Listener> open(std::string_view address);

    Listener() = default;
    Listener(Listener&& other) noexcept;
    Listener& operator=(Listener&& other) noexcept;
    ~Listener();

    int fd() const { return fd_; }
    // "[::]:8080" or "0.0.0.0:8080".
    const std::string& address() const { return address_; }
    void close();

private:
    int fd_ = -1;
    std::string address_;
};

}  // namespace ruelle::net
