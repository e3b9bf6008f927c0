// Holds many idle keep-alive connections open, for measuring what they cost
// a server in memory.
//
//   idle_clients PORT COUNT [HOLD_SECONDS] [PATH]
//
// Opens COUNT connections to 127.0.0.1:PORT, one after another; on each it
// sends one GET of PATH (/a-propos by default) and reads the whole reply, so
// that every connection has been through a request and sits idle the way a
// browser's does between pages. Then it prints "ready COUNT" and holds them
// all until its standard input closes or HOLD_SECONDS (default 60) pass.
// It raises its own descriptor limit as far as it may. Exits 1 if any
// connection fails.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

void raiseDescriptorLimit(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (raised.rlim_max < wanted) raised.rlim_max = wanted;  // allowed for root
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Reads one reply with a Content-Length (the only kind asked for here).
bool readReply(int fd) {
    std::string got;
    char buffer[4096];
    std::size_t need = std::string::npos;
    while (got.size() < need) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        got.append(buffer, static_cast<std::size_t>(n));
        if (need == std::string::npos) {
            std::size_t end = got.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            std::size_t at = got.find("Content-Length: ");
            std::size_t length = 0;
            if (at != std::string::npos && at < end) {
                const char* digits = got.data() + at + 16;
                std::from_chars(digits, got.data() + end, length);
            }
            need = end + 4 + length;
        }
    }
    return true;
}

int connectOnce(int port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()) ||
        !readReply(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: idle_clients PORT COUNT [HOLD_SECONDS] [PATH]\n");
        return 2;
    }
    int port = std::atoi(argv[1]);
    long count = std::atol(argv[2]);
    int holdSeconds = argc > 3 ? std::atoi(argv[3]) : 60;
    std::string path = argc > 4 ? argv[4] : "/a-propos";
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    raiseDescriptorLimit(static_cast<rlim_t>(count) + 64);
    std::vector<int> held;
    held.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        int fd = connectOnce(port, request);
        if (fd < 0) {
            std::fprintf(stderr, "idle_clients: connection %ld failed: %s\n", i + 1,
                         std::strerror(errno));
            return 1;
        }
        held.push_back(fd);
    }
    std::printf("ready %zu\n", held.size());
    std::fflush(stdout);

    // Hold until the caller closes our input (or the time runs out).
    pollfd in{0, POLLIN, 0};
    char byte;
    while (::poll(&in, 1, holdSeconds * 1000) > 0 && ::read(0, &byte, 1) > 0) {
    }
    for (int fd : held) ::close(fd);
    return 0;
}
