// Failures that the system gives the real server, injected with strace: an
// accept that fails for the one pending connection is retried and serving
// goes on; a failure to make what serving needs (an event loop, an event, a
// watch, a thread) ends start-up with the fatal line, before the started
// line. Skipped where strace is missing or cannot trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fatal_end.hpp"
#include "harness.hpp"
#include "ruelle/net/transport.hpp"

namespace site {
namespace {

// The real server under strace, each thread's `when`th call of `syscall`
// failing with `error` (strace counts calls per thread). With -D strace
// traces from a grandchild, so the child is the server itself: its pid,
// its exit status, its signals.
ChildProcess tracedServer(std::string_view syscall, std::string_view error, int when) {
    LaunchOptions options = underTest();
    std::string call(syscall);
    options.args = {
        "-D",
        "-f",
        "-qq",
        "-o",
        "/dev/null",
        "-e",
        "trace=" + call,
        "-e",
        "inject=" + call + ":error=" + std::string(error) + ":when=" + std::to_string(when),
        QUOREL_BINARY};
    return ChildProcess::launch(usableStrace().path, options);
}

struct AcceptCase {
    const char* name;  // the errno's name, as strace takes it
    int code;
};

void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class InjectedAcceptError : public testing::TestWithParam<AcceptCase> {};

// Each thread's first accept fails once: the worker that is woken for the
// first connection and then the accept loop that takes over from it.
TEST_P(InjectedAcceptError, RetriedAndServingGoesOn) {
    const AcceptCase& c = GetParam();
    if (usableStrace().path.empty()) GTEST_SKIP() << usableStrace().why;
    ChildProcess server = tracedServer("accept4", c.name, 1);
    ASSERT_TRUE(waitUntilListening(server)) << server.out() << server.err();
    const std::string line = "ruelle: http: Accept error: accept tcp " + listenAddress() +
                             ": accept4: " + systemText(c.code) + "; retrying in 5ms\n";
    EXPECT_TRUE(server.waitForOut(line, kStartTimeout)) << server.out();

    Reply r = fetch("/a-propos");
    EXPECT_EQ(r.status, 200) << r.failure;
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.out().find("FATAL"), std::string::npos) << server.out();
    EXPECT_EQ(server.err(), "") << sanitizerReport(server.err());
    EXPECT_EQ(server.stop(SIGTERM, kStopTimeout), ExitStatus::ofSignal(SIGTERM));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, InjectedAcceptError,
    testing::Values(AcceptCase{"ENETDOWN", ENETDOWN}, AcceptCase{"EPROTO", EPROTO},
                    AcceptCase{"ENOPROTOOPT", ENOPROTOOPT}, AcceptCase{"EHOSTDOWN", EHOSTDOWN},
                    AcceptCase{"ENONET", ENONET}, AcceptCase{"EHOSTUNREACH", EHOSTUNREACH},
                    AcceptCase{"EOPNOTSUPP", EOPNOTSUPP}, AcceptCase{"ENETUNREACH", ENETUNREACH},
                    AcceptCase{"EPERM", EPERM}, AcceptCase{"ENOBUFS", ENOBUFS},
                    AcceptCase{"ENOMEM", ENOMEM}),
    [](const auto& info) { return std::string(info.param.name); });

struct StartCase {
    const char* name;
    const char* syscall;
    const char* error;
    int when;             // the main thread's call that fails
    int minWorkers;       // cores the case needs; fewer: skipped
    const char* message;  // the fatal line's message
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class InjectedStartFailure : public testing::TestWithParam<StartCase> {};

TEST_P(InjectedStartFailure, FatalLineBeforeTheStartedLine) {
    const StartCase& c = GetParam();
    if (usableStrace().path.empty()) GTEST_SKIP() << usableStrace().why;
    if (ruelle::net::usableCores() < static_cast<std::size_t>(c.minWorkers)) {
        GTEST_SKIP() << "needs " << c.minWorkers << " cores";
    }
    int when = c.when;
    // The thread sanitizer makes a thread of its own before the first one
    // of the program.
    if (std::string_view(c.syscall) == "clone3" &&
        std::string_view(QUOREL_SANITIZE).find("thread") != std::string::npos) {
        ++when;
    }
    ChildProcess server = tracedServer(c.syscall, c.error, when);
    EXPECT_TRUE(endedWithFatalLine(server, std::regex(c.message)));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, InjectedStartFailure,
    testing::Values(StartCase{"AcceptLoopEvent", "eventfd2", "EMFILE", 1, 1,
                              "start accept loop: eventfd: too many open files"},
                    StartCase{"EventLoop", "epoll_create1", "ENOMEM", 1, 1,
                              "start workers: epoll_create1: cannot allocate memory"},
                    StartCase{"WakeUpEvent", "eventfd2", "ENFILE", 2, 1,
                              "start workers: eventfd: too many open files in system"},
                    StartCase{"WatchOfTheWakeUpEvent", "epoll_ctl", "ENOSPC", 1, 1,
                              "start workers: epoll_ctl: no space left on device"},
                    StartCase{"WatchOfTheListener", "epoll_ctl", "ENOMEM", 2, 1,
                              "start workers: epoll_ctl: cannot allocate memory"},
                    // The log's writer thread comes first, then the workers'.
                    StartCase{"LogWriterThread", "clone3", "EAGAIN", 1, 1,
                              "log: .*: resource temporarily unavailable"},
                    StartCase{"FirstWorkerThread", "clone3", "EAGAIN", 2, 1,
                              "start workers: thread: resource temporarily unavailable"},
                    // Two workers already run.
                    StartCase{"ThirdWorkerThread", "clone3", "EAGAIN", 4, 3,
                              "start workers: thread: resource temporarily unavailable"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace site
