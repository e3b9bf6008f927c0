// The server under a limit on open descriptors: a limit too small for its
// workers ends start-up with the fatal line, never with an abort or after
// the started line; and the usual soft limit of 1,024 under a higher hard
// limit does not cap the number of clients.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "fatal_end.hpp"
#include "harness.hpp"
#include "ruelle/net/transport.hpp"

namespace site {
namespace {

std::size_t openDescriptors(pid_t pid) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        ++n;
    }
    return n;
}

struct LimitCase {
    const char* name;
    rlim_t limit;  // soft and hard
    bool mustServe;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class SmallDescriptorLimit : public testing::TestWithParam<LimitCase> {};

// The server needs its three standard descriptors, the listener, the
// accept loop's event and two per worker, one worker per core; below that
// it does not start.
TEST_P(SmallDescriptorLimit, FatalLineAtStartOrAServerThatAnswers) {
    const LimitCase& c = GetParam();
    if (!c.mustServe && std::string_view(QUOREL_SANITIZE).find("undefined") != std::string::npos) {
        GTEST_SKIP() << "the undefined-behaviour sanitizer opens a pipe to check a virtual call, "
                        "and reports a false fault when no descriptor is left for it";
    }
    LaunchOptions options = underTest();
    options.descriptorLimit = rlimit{c.limit, c.limit};
    ChildProcess server = startProgram(QUOREL_BINARY, options);

    if (!server.waitForOut("started on", kStartTimeout)) {
        ASSERT_FALSE(c.mustServe) << "not started: " << server.out() << server.err();
        EXPECT_TRUE(endedWithFatalLine(
            server, std::regex("start (workers|accept loop): [a-z0-9_]+: too many open files")));
        EXPECT_FALSE(acceptsConnections());
        return;
    }
    Reply r = fetch("/a-propos");
    EXPECT_EQ(r.status, 200) << r.failure;
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.err(), "") << sanitizerReport(server.err());
    EXPECT_EQ(server.stop(SIGTERM, kStopTimeout), ExitStatus::ofSignal(SIGTERM));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SmallDescriptorLimit,
    testing::Values(LimitCase{"Four", 4, false}, LimitCase{"Five", 5, false},
                    LimitCase{"Eight", 8, false}, LimitCase{"Sixteen", 16, false},
                    LimitCase{"ThirtyTwo", 32, false},
                    // Room for every worker and a few clients.
                    LimitCase{"EnoughForTheWorkers",
                              2 * static_cast<rlim_t>(ruelle::net::usableCores()) + 16, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DescriptorLimit, SoftLimitIsRaisedToTheHardLimit) {
    constexpr std::size_t kIdle = 5000;
    // The test holds the client ends, the server the others.
    constexpr rlim_t kNeeded = kIdle + 200;
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max < kNeeded) {
        GTEST_SKIP() << "the hard limit on open descriptors is " << own.rlim_max << "; holding "
                     << kIdle << " connections needs " << kNeeded << " on either side";
    }
    rlimit raised = own;
    raised.rlim_cur = own.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);

    LaunchOptions options = underTest();
    options.descriptorLimit = rlimit{1024, own.rlim_max};
    ChildProcess server = startProgram(QUOREL_BINARY, options);
    ASSERT_TRUE(waitUntilListening(server)) << server.out() << server.err();

    std::vector<std::unique_ptr<Client>> idle;
    for (std::size_t i = 0; i < kIdle; ++i) {
        auto c = std::make_unique<Client>(kPort);
        ASSERT_TRUE(c->connected()) << "connection " << i << ": " << c->error();
        ASSERT_TRUE(c->send(request("GET", "/v1")));
        Reply r = c->readReply();
        ASSERT_EQ(r.status, 200) << "connection " << i << ": " << r.failure;
        idle.push_back(std::move(c));
    }
    EXPECT_GE(openDescriptors(server.pid()), kIdle);
    EXPECT_EQ(fetch("/a-propos").status, 200) << "a further client";
    // The idle connections are still served.
    for (std::size_t i = 0; i < kIdle; i += 499) {
        ASSERT_TRUE(idle[i]->send(request("GET", "/a-propos")));
        EXPECT_EQ(idle[i]->readReply().status, 200) << "connection " << i;
    }

    idle.clear();
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.err(), "") << sanitizerReport(server.err());
    EXPECT_EQ(server.stop(SIGTERM, kStopTimeout), ExitStatus::ofSignal(SIGTERM));
    ::setrlimit(RLIMIT_NOFILE, &own);
}

}  // namespace
}  // namespace site
