#include "ruelle/net/accept_loop.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "ruelle/net/socket_options.hpp"

namespace ruelle::net {

std::chrono::milliseconds nextAcceptDelay(std::chrono::milliseconds previous) {
    using namespace std::chrono_literals;
    if (previous == 0ms) return 5ms;
    return std::min(previous * 2, std::chrono::milliseconds(1000));
}

std::string formatDelay(std::chrono::milliseconds delay) {
    if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + "s";
    return std::to_string(delay.count()) + "ms";
}

bool isTemporaryAcceptError(int code) {
    switch (code) {
        case EINTR:
        case EMFILE:
        case ENFILE:
        case EAGAIN:
        case ETIMEDOUT:
        case ECONNRESET:
        case ECONNABORTED:
            return true;
        default:
            return false;
    }
}

Error runAcceptLoop(Listener& listener, const ConnectionSink& sink, log::TransportLog& log) {
    using namespace std::chrono_literals;
    std::chrono::milliseconds delay = 0ms;
    while (true) {
        int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        int code = fd < 0 ? errno : 0;
        std::string_view call = "accept4";
        if (fd >= 0) {
            code = configureAccepted(fd);
            if (code != 0) {
                ::close(fd);
                call = "setsockopt";
            }
        }
        if (code == 0) {
            delay = 0ms;
            sink(fd);
            continue;
        }
        std::string text = "accept tcp " + listener.address() + ": " + std::string(call) + ": " +
                           errorText(code);
        if (!isTemporaryAcceptError(code)) {
            listener.close();
            return Error::fromText(std::move(text));
        }
        delay = nextAcceptDelay(delay);
        log.line("http: Accept error: " + text + "; retrying in " + formatDelay(delay));
        std::this_thread::sleep_for(delay);
    }
}

}  // namespace ruelle::net
