/*
 * Keeps at most one shared server process for the test program and ties it to the fixture. SetUp
 * asks sharedServer for it, which starts a process when none is running; TearDown checks it and
 * leaves it up for the next test. stopSharedServer, which also runs at the end of the program,
 * sends SIGTERM and judges how the process ended. One optional holds the process, and an empty one
 * means there is none.
 */
#include "site_server.hpp"

#include <csignal>
#include <optional>

#include "expected_site.hpp"

namespace site {
namespace {

using wire::shown;

std::optional<ChildProcess>& shared() {
    static std::optional<ChildProcess> server;
    return server;
}

void expectCleanEnd(ChildProcess& server, const ExitStatus& status) {
    EXPECT_EQ(status, ExitStatus::ofSignal(SIGTERM)) << "the server ended by " << describe(status);
    std::string report = sanitizerReport(server.err());
    EXPECT_EQ(report, "") << server.err();
}

class SharedServerEnvironment : public testing::Environment {
public:
    void TearDown() override { stopSharedServer(); }
};

// Registered before main runs; GoogleTest owns the object and deletes it.
[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new SharedServerEnvironment);

}  // namespace

ChildProcess startFreshServer() {
    ChildProcess server = startProgram(QUOREL_BINARY);
    if (!waitUntilListening(server)) {
        ADD_FAILURE() << "the server did not start listening on port " << kPort << "; "
                      << (server.running() ? "still running" : "ended") << "; standard output "
                      << shown(server.out()) << "; standard error " << shown(server.err());
    }
    return server;
}

void stopServer(ChildProcess& server) {
    ExitStatus status = server.stop(SIGTERM, kStopTimeout);
    expectCleanEnd(server, status);
}

ChildProcess* sharedServer() {
    auto& server = shared();
    if (server && server->running()) return &*server;
    // The process has ended by itself. Stopping it here reports how it ended and empties the slot
    // before a new start.
    if (server) stopSharedServer();
    server.emplace(startFreshServer());
    if (!server->running()) return nullptr;
    return &*server;
}

void stopSharedServer() {
    auto& server = shared();
    if (!server) return;
    stopServer(*server);
    server.reset();
}

void SiteTest::SetUp() {
    server_ = sharedServer();
    ASSERT_NE(server_, nullptr) << "no server to test";
}

void SiteTest::TearDown() {
    // GoogleTest runs TearDown even when SetUp failed, which has been reported by then.
    if (server_ == nullptr) return;
    EXPECT_TRUE(server_->running()) << "the server has ended";
    std::string err = server_->err();
    EXPECT_EQ(err, "") << "the server wrote to standard error; " << sanitizerReport(err);
}

testing::AssertionResult allowsGetOnly(const Reply& r) {
    if (r.count("Allow") != 1) {
        return testing::AssertionFailure() << r.count("Allow") << " Allow headers, expected one";
    }
    if (*r.header("Allow") != kAllow) {
        return testing::AssertionFailure() << "Allow is " << shown(*r.header("Allow"));
    }
    return testing::AssertionSuccess();
}

}  // namespace site
