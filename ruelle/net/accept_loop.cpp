#include "ruelle/net/accept_loop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "ruelle/base/error_text.hpp"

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
    // Any other code, even one that no manual lists, is taken to belong to
    // one connection or to pass: retrying costs one log line a second,
    // ending would stop the service.
    switch (code) {
        case EBADF:
        case EINVAL:
        case ENOTSOCK:
        case EFAULT:
            return false;
        default:
            return true;
    }
}

AcceptTrouble::~AcceptTrouble() {
    if (event_ >= 0) ::close(event_);
}

Error AcceptTrouble::open() {
    event_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (event_ < 0) return Error::fromText("start accept loop: eventfd: " + errorText(errno));
    return {};
}

void AcceptTrouble::report(int code) {
    int expected = 0;
    if (code_.compare_exchange_strong(expected, code)) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(event_, &one, sizeof one);
    }
}

int AcceptTrouble::wait() {
    while (true) {
        pollfd p{event_, POLLIN, 0};
        ::poll(&p, 1, -1);
        std::uint64_t count;
        [[maybe_unused]] auto n = ::read(event_, &count, sizeof count);
        int code = code_.exchange(0);
        if (code != 0) return code;
    }
}

void AcceptTrouble::clear() {
    std::uint64_t count;
    [[maybe_unused]] auto n = ::read(event_, &count, sizeof count);
    code_.store(0);
}

namespace {

// Accepts one connection on the main thread, waiting for one to be pending.
int acceptOne(Listener& listener, int& code) {
    while (true) {
        pollfd p{listener.fd(), POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
            code = errno;
            return -1;
        }
        int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) return fd;
        // Nothing pending after all (the peer gave up): wait again.
        if (errno == EAGAIN) continue;
        code = errno;
        return -1;
    }
}

}  // namespace

Error runAcceptLoop(Listener& listener, AcceptTrouble& trouble, const ConnectionSink& sink,
                    const SwitchWorkers& workersAccept, log::TransportLog& log) {
    using namespace std::chrono_literals;
    while (true) {
        int code = trouble.wait();
        // One loop retries, so that the log shows one run of delays.
        workersAccept(false);
        std::chrono::milliseconds delay = 0ms;
        while (true) {
            std::string text = "accept tcp " + listener.address() + ": accept4: " + errorText(code);
            if (!isTemporaryAcceptError(code)) {
                listener.close();
                return Error::fromText(std::move(text));
            }
            delay = nextAcceptDelay(delay);
            log.line("http: Accept error: " + text + "; retrying in " + formatDelay(delay));
            std::this_thread::sleep_for(delay);
            int fd = acceptOne(listener, code);
            if (fd >= 0) {
                sink(fd);
                break;
            }
        }
        // Reports made while this loop retried are about the same trouble.
        trouble.clear();
        workersAccept(true);
    }
}

}  // namespace ruelle::net
