/*
 * Opens the listening socket and owns its descriptor. open() checks the port, tries a dual-stack
 * IPv6 socket, falls back to IPv4, sets the options, binds, listens and then reads back the port
 * for address(). The descriptor sits in a Listener from the moment it is created, so an early
 * return closes it through the destructor. An fd_ of -1 means that no descriptor is held, and both
 * close() and a move leave that value behind.
 */
#include "ruelle/net/listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "ruelle/base/error_text.hpp"
#include "ruelle/net/socket_options.hpp"

namespace ruelle::net {
namespace {

int systemBacklog() {
    int fd = ::open("/proc/sys/net/core/somaxconn", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 128;
    char text[32];
    ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    int value = 0;
    // The text has no terminating null, so n bounds the parse, which ends at the first character
    // that is not a digit: "4096\n" gives 4096.
    if (n <= 0 || std::from_chars(text, text + n, value).ec != std::errc() || value <= 0)
        return 128;
    return value;
}

Error failure(std::string_view address, std::string_view call, int code) {
    return Error::fromText("listen tcp " + std::string(address) + ": " + std::string(call) + ": " +
                           errorText(code));
}

}  // namespace

Result<Listener> Listener::open(std::string_view address) {
    auto colon = address.rfind(':');
    int port = -1;
    // The last colon must be the first character: ":8080" passes, "host:80" and "[::]:80" do not.
    // Without a colon rfind gives npos, so an empty address is turned away before data() + 1 is
    // formed.
    if (colon != 0 ||
        std::from_chars(address.data() + 1, address.data() + address.size(), port).ec !=
            std::errc() ||
        port < 0 || port > 65535) {
        return {{},
                Error::fromText("listen tcp " + std::string(address) + ": address " +
                                std::string(address) + ": invalid port")};
    }

    Listener l;
    bool ipv6 = true;
    l.fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (l.fd_ >= 0) {
        // Accept IPv4 too, through mapped addresses; a host that refuses the
        // mapping gets an IPv4 socket instead.
        int off = 0;
        if (::setsockopt(l.fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
            ::close(l.fd_);
            // Selects the IPv4 branch below, which thus serves a refused socket and a refused
            // mapping alike.
            l.fd_ = -1;
        }
    }
    if (l.fd_ < 0) {
        ipv6 = false;
        l.fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (l.fd_ < 0) return {{}, failure(address, "socket", errno)};
    }
    int on = 1;
    ::setsockopt(l.fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (int code = setConnectionOptions(l.fd_)) return {{}, failure(address, "setsockopt", code)};

    int rc;
    if (ipv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        rc = ::bind(l.fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        rc = ::bind(l.fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0) return {{}, failure(address, "bind", errno)};
    if (::listen(l.fd_, systemBacklog()) != 0) return {{}, failure(address, "listen", errno)};

    // For port 0 the kernel picks a free port, so the number is read back from the socket: ":0"
    // may become "[::]:40123".
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(l.fd_, reinterpret_cast<sockaddr*>(&bound), &length);
    int boundPort = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                         : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    l.address_ = (ipv6 ? "[::]:" : "0.0.0.0:") + std::to_string(boundPort);
    return {std::move(l), {}};
}

Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), address_(std::move(other.address_)) {}

Listener& Listener::operator=(Listener&& other) noexcept {
    if (this != &other) {
        // Overwriting fd_ without this would leak the descriptor held so far.
        close();
        fd_ = std::exchange(other.fd_, -1);
        address_ = std::move(other.address_);
    }
    return *this;
}

Listener::~Listener() { close(); }

void Listener::close() {
    if (fd_ >= 0) ::close(fd_);
    // Lets close() be called again, as the destructor does: the old number may by then belong to
    // another open file.
    fd_ = -1;
}

}  // namespace ruelle::net
