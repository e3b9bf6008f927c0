/*
 * Helpers that the end-to-end tests call around a server process: making launch options, starting
 * it, polling until it accepts connections, and picking a sanitizer line out of its error output.
 * The rest asks what this host can do, by trying the thing itself: running strace on a trivial
 * program, making an IPv6 socket, binding to the IPv6 loopback. The strace answer is worked out
 * once and kept; the socket probes run again at each call.
 */
#include "harness.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace site {

LaunchOptions underTest(Stdout out) {
    LaunchOptions options;
    options.out = out;
    // A report must end the server so that the test sees it; a server ended
    // by a signal has nothing worth a leak check.
    options.env = {"TSAN_OPTIONS=halt_on_error=1", "ASAN_OPTIONS=detect_leaks=0"};
    return options;
}

ChildProcess startProgram(const std::string& path, const LaunchOptions& options) {
    return ChildProcess::launch(path, options);
}

bool acceptsConnections(std::uint16_t port) { return Client(port).connected(); }

bool waitUntilListening(ChildProcess& child, milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // A child that ends stops the wait early. The connection is tried before the deadline is
    // checked, so even a zero timeout gets one attempt.
    while (child.running()) {
        if (acceptsConnections()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
}

std::string sanitizerReport(std::string_view text) {
    static constexpr std::array<std::string_view, 5> kMarks = {
        "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
        "ThreadSanitizer:", "runtime error:"};
    // Marks are tried in array order, not by their place in the text, so an AddressSanitizer line
    // wins over an earlier "runtime error:" line.
    for (std::string_view mark : kMarks) {
        auto at = text.find(mark);
        if (at == std::string_view::npos) continue;
        // Widens the match to its whole line. In "ab\nERROR: LeakSanitizer: x\n" the mark is at 3,
        // the newline before it at 2 and the next at 26, so 23 characters from 3 are returned.
        auto begin = text.rfind('\n', at);
        begin = begin == std::string_view::npos ? 0 : begin + 1;
        auto end = text.find('\n', at);
        return std::string(text.substr(begin, end == std::string_view::npos ? end : end - begin));
    }
    return "";
}

std::string programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty entry, as in "/usr/bin::/bin", means the current directory.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

const Strace& usableStrace() {
    // A static local is initialised once, even with several threads calling, so the probe costs
    // one run per process.
    static const Strace found = [] {
        Strace s;
        s.path = programOnPath("strace");
        if (s.path.empty()) {
            s.why = "strace is not installed (tools/install-deps.sh --test installs it)";
            return s;
        }
        LaunchOptions probe;
        probe.args = {"-qq", "-o", "/dev/null", "/bin/true"};
        ChildProcess child = ChildProcess::launch(s.path, probe);
        std::optional<ExitStatus> status = child.waitExit(kStartTimeout);
        // No exit status counts as unusable, just like a status other than 0. Clearing the path is
        // what tells callers to skip.
        if (!status || *status != ExitStatus::ofCode(0)) {
            s.why = "strace cannot trace here: " + child.err();
            s.path.clear();
        }
        return s;
    }();
    return found;
}

bool hostHasIpv6() {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string listenAddress() { return hostHasIpv6() ? "[::]:8080" : "0.0.0.0:8080"; }

bool hostHasIpv6Loopback() {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    // Making the socket does not show that ::1 is assigned to an interface; binding to it does.
    address.sin6_addr = in6addr_loopback;  // port 0: any free one
    bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

}  // namespace site
