// The accept loop after a worker's report of a failed accept: every failure
// that belongs to one pending connection, or to a passing shortage, is
// logged with the retry delay and retried, and the connection waiting behind
// it is taken; only the listener's own failures end the loop, with the
// listener closed.
#include "ruelle/net/accept_loop.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ruelle/base/error_text.hpp"
#include "ruelle/net/listener.hpp"
#include "support/client.hpp"
#include "support/files.hpp"

namespace ruelle::net::testing {
namespace {

using namespace std::chrono_literals;

// The accept loop on its own thread, over a listener on an ephemeral port,
// with a log in memory and a record of what it did to the workers.
class LoopUnderTest {
public:
    LoopUnderTest()
        : logFd_(::memfd_create("accept-loop-log", MFD_CLOEXEC)),
          output_(logFd_),
          log_("ruelle", output_) {
        auto opened = Listener::open(":0");
        EXPECT_TRUE(opened.ok()) << opened.error.text();
        listener_ = std::move(opened.value);
        address_ = listener_.address();
        port_ = std::stoi(address_.substr(address_.rfind(':') + 1));
        Error e = trouble_.open();
        EXPECT_FALSE(e) << e.text();
        result_ = std::async(std::launch::async, [this] {
            return runAcceptLoop(
                listener_, trouble_,
                [this](int fd) {
                    ::close(fd);
                    ++taken_;
                },
                [this](bool accept) {
                    std::lock_guard lock(mutex_);
                    switches_.push_back(accept);
                },
                log_);
        });
    }

    ~LoopUnderTest() {
        // Ends a loop that is still running.
        if (result_.valid() && result_.wait_for(0s) != std::future_status::ready) {
            trouble_.report(EBADF);
            result_.wait();
        }
        ::close(logFd_);
    }

    int port() const { return port_; }
    const std::string& address() const { return address_; }
    AcceptTrouble& trouble() { return trouble_; }
    int taken() const { return taken_.load(); }

    std::vector<bool> switches() {
        std::lock_guard lock(mutex_);
        return switches_;
    }

    std::string log() const { return wire::readWholeFile(logFd_); }

    // The loop's result, once it has returned within `wait`.
    std::optional<Error> ended(std::chrono::milliseconds wait) {
        if (result_.wait_for(wait) != std::future_status::ready) return std::nullopt;
        return result_.get();
    }

    bool listenerClosed() const { return listener_.fd() < 0; }

    template <class Condition>
    static bool waitFor(Condition condition) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

private:
    int logFd_;
    log::LineQueue output_;  // never started: each line is written at once
    log::TransportLog log_;
    Listener listener_;
    std::string address_;
    int port_ = 0;
    AcceptTrouble trouble_;
    std::atomic<int> taken_{0};
    std::mutex mutex_;
    std::vector<bool> switches_;
    std::future<Error> result_;
};

struct Case {
    const char* name;
    int code;
    bool retried;  // else the loop ends
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AcceptFailure : public ::testing::TestWithParam<Case> {};

TEST_P(AcceptFailure, RetriedOrEndsServing) {
    const Case& c = GetParam();
    LoopUnderTest loop;
    loop.trouble().report(c.code);
    const std::string failure = "accept tcp " + loop.address() + ": accept4: " + errorText(c.code);

    if (!c.retried) {
        std::optional<Error> result = loop.ended(10s);
        ASSERT_TRUE(result) << "the loop still runs";
        EXPECT_EQ(result->text(), failure);
        EXPECT_TRUE(loop.listenerClosed());
        EXPECT_EQ(loop.log(), "");
        return;
    }

    const std::string line = "ruelle: http: Accept error: " + failure + "; retrying in 5ms\n";
    ASSERT_TRUE(LoopUnderTest::waitFor([&] { return loop.log() == line; })) << loop.log();
    // The loop accepts the connection that waited behind the failure, then
    // lets the workers accept again.
    wire::Client client(loop.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(LoopUnderTest::waitFor([&] { return loop.switches().size() == 2; }));
    EXPECT_EQ(loop.taken(), 1);
    EXPECT_EQ(loop.switches(), (std::vector<bool>{false, true}));
    EXPECT_FALSE(loop.ended(0s)) << "the loop has ended";
    EXPECT_EQ(loop.log(), line) << "one line per retry";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, AcceptFailure,
    ::testing::Values(
        // A passing shortage or an interruption.
        Case{"EMFILE", EMFILE, true}, Case{"ENFILE", ENFILE, true}, Case{"ENOBUFS", ENOBUFS, true},
        Case{"ENOMEM", ENOMEM, true}, Case{"EINTR", EINTR, true}, Case{"EAGAIN", EAGAIN, true},
        // The pending connection's own trouble, as Linux reports it.
        Case{"ETIMEDOUT", ETIMEDOUT, true}, Case{"ECONNRESET", ECONNRESET, true},
        Case{"ECONNABORTED", ECONNABORTED, true}, Case{"ENETDOWN", ENETDOWN, true},
        Case{"EPROTO", EPROTO, true}, Case{"ENOPROTOOPT", ENOPROTOOPT, true},
        Case{"EHOSTDOWN", EHOSTDOWN, true}, Case{"ENONET", ENONET, true},
        Case{"EHOSTUNREACH", EHOSTUNREACH, true}, Case{"EOPNOTSUPP", EOPNOTSUPP, true},
        Case{"ENETUNREACH", ENETUNREACH, true}, Case{"EPERM", EPERM, true},
        // A code that no manual gives for accept is not taken as the end.
        Case{"ESOCKTNOSUPPORT", ESOCKTNOSUPPORT, true},
        // The listener itself has failed.
        Case{"EBADF", EBADF, false}, Case{"EINVAL", EINVAL, false},
        Case{"ENOTSOCK", ENOTSOCK, false}, Case{"EFAULT", EFAULT, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruelle::net::testing
