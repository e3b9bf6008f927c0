// A serving process that runs out of file descriptors: accepts fail for a
// while, the transport log shows the doubling retry delay, and serving goes
// on once descriptors are free again.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace site {
namespace {

int highestDescriptor(pid_t pid) {
    int highest = -1;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    return highest;
}

// The delays of the transport's accept-error lines, in order.
std::vector<std::string> retryDelays(const std::string& out, std::string* bad) {
    static const std::regex kLine(
        R"(ruelle: http: Accept error: accept tcp \S+: accept4: too many open files; )"
        R"(retrying in ([0-9]+ms|1s))");
    std::vector<std::string> delays;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) break;
        std::string line = out.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with("ruelle: ")) continue;
        std::smatch m;
        if (std::regex_match(line, m, kLine)) {
            delays.push_back(m[1]);
        } else if (bad != nullptr) {
            *bad = line;
        }
    }
    return delays;
}

std::vector<std::unique_ptr<Client>> connections(int n) {
    std::vector<std::unique_ptr<Client>> all;
    for (int i = 0; i < n; ++i) all.push_back(std::make_unique<Client>(kPort));
    return all;
}

TEST(AcceptFailures, RetriedWithDoublingDelayAndServingGoesOn) {
    ChildProcess server = startProgram(QUOREL_BINARY);
    ASSERT_TRUE(waitUntilListening(server)) << server.out() << server.err();
    ASSERT_TRUE(server.waitForOut("started on", kStartTimeout));
    // Serve once first: in a sanitized build the first check of a virtual
    // call opens a pipe, and would report a false fault with no descriptor
    // to spare.
    ASSERT_EQ(fetch("/v1").status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // connections closed

    // Room for two more descriptors only.
    rlimit limit{};
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
    limit.rlim_cur = static_cast<rlim_t>(highestDescriptor(server.pid()) + 3);
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

    auto clients = connections(12);
    const std::vector<std::string> expected = {"5ms",   "10ms",  "20ms",  "40ms", "80ms",
                                               "160ms", "320ms", "640ms", "1s",   "1s"};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string bad;
    while (retryDelays(server.out(), nullptr).size() < expected.size() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<std::string> delays = retryDelays(server.out(), &bad);
    EXPECT_EQ(bad, "") << "a transport line of another form";
    ASSERT_GE(delays.size(), expected.size()) << server.out();
    EXPECT_EQ(std::vector<std::string>(delays.begin(), delays.begin() + 10), expected);
    for (std::size_t i = 10; i < delays.size(); ++i) EXPECT_EQ(delays[i], "1s") << "line " << i;
    ASSERT_TRUE(server.running());

    // Free the descriptors: the waiting connections are taken, and serving
    // goes on.
    clients.clear();
    Reply r;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        r = fetch("/v1");
    } while (r.status != 200 && std::chrono::steady_clock::now() < deadline);
    if (r.status != 200 && !server.running()) {
        FAIL() << "the server ended (" << describe(*server.waitExit(milliseconds(0)))
               << "); standard error: " << server.err()
               << "; end of standard output: " << server.out().substr(server.out().size() - 300);
    }
    ASSERT_EQ(r.status, 200) << r.failure;

    // After a successful accept the delay starts again from 5 ms. The
    // connections that waited in the backlog are taken first, and with two
    // descriptors to spare taking them may fail again for a moment: let the
    // log settle before counting.
    std::size_t before = retryDelays(server.out(), nullptr).size();
    constexpr auto kQuiet = std::chrono::milliseconds(1500);
    constexpr auto kSettleWithin = std::chrono::seconds(20);
    const auto settleBy = std::chrono::steady_clock::now() + kSettleWithin;
    bool settled = false;
    for (auto quietSince = std::chrono::steady_clock::now();
         !settled && std::chrono::steady_clock::now() < settleBy;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::size_t now = retryDelays(server.out(), nullptr).size();
        if (now != before) {
            before = now;
            quietSince = std::chrono::steady_clock::now();
        }
        settled = std::chrono::steady_clock::now() - quietSince >= kQuiet;
    }
    ASSERT_TRUE(settled) << "accept errors were still logged " << kSettleWithin.count()
                         << " s after serving went on (" << before << " lines in all): no quiet of "
                         << kQuiet.count() << " ms";
    ASSERT_EQ(fetch("/v1").status, 200);
    clients = connections(12);
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (retryDelays(server.out(), nullptr).size() == before &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    delays = retryDelays(server.out(), nullptr);
    ASSERT_GT(delays.size(), before);
    EXPECT_EQ(delays[before], "5ms");

    clients.clear();
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.err(), "") << sanitizerReport(server.err());
    EXPECT_EQ(server.stop(SIGTERM, kStopTimeout), ExitStatus::ofSignal(SIGTERM));
}

}  // namespace
}  // namespace site
