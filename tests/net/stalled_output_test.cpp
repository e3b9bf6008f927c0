// A server whose standard output is a pipe that nobody reads: the requests
// whose log lines find no room wait, every other client is answered as
// usual, and once the pipe is read again every waiting line arrives, whole
// and in each connection's order, and the waiting requests are answered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ruelle/web/web_app.hpp"
#include "support/client.hpp"
#include "support/requests.hpp"
#include "test_server.hpp"

namespace ruelle::net::testing {
namespace {

using namespace std::chrono_literals;
using web::RequestContext;

constexpr std::string_view kStartedPrefix = "⇨ http server started on ";
constexpr std::string_view kSemicolonLine =
    "ruelle: http: a request's query holds \";\", which does not separate query parameters "
    "here; the pieces that hold it are ignored";

// "/note/:id" writes the ERROR line "note <id>" while it is served.
Error note(RequestContext& c) {
    c.app().logger().error("note " + std::string(c.param("id")), c.reply().lineSink());
    return c.text(200, "noted");
}

Error small(RequestContext& c) { return c.text(200, "small"); }

// A server of its own whose output the test reads only when it says so,
// with one worker, so that the connections that wait and those that must
// not share it. Never torn down (its worker serves until the process
// ends); once read, its output is read until then.
class StalledServer {
public:
    void start() {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        readFd_ = fds[0];
        ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
        app_ = new web::WebApp(fds[1]);
        app_->add("GET", "/note/:id", note, "test.note");
        app_->add("GET", "/small", small, "test.small");
        std::thread([app = app_] {
            // A transport makes one worker per core its thread may run on.
            cpu_set_t set;
            CPU_ZERO(&set);
            if (::sched_getaffinity(0, sizeof set, &set) == 0) {
                int first = 0;
                while (!CPU_ISSET(first, &set)) ++first;
                CPU_ZERO(&set);
                CPU_SET(first, &set);
                ::sched_setaffinity(0, sizeof set, &set);
            }
            (void)app->start(":0");
        }).detach();

        // The banner and the started line, and not a byte more after it.
        std::string line;
        while (true) {
            char ch;
            ASSERT_EQ(::read(readFd_, &ch, 1), 1) << "no started line";
            if (ch != '\n') {
                line += ch;
                continue;
            }
            if (line.starts_with(kStartedPrefix)) break;
            line.clear();
        }
        port_ = std::stoi(line.substr(line.rfind(':') + 1));
    }

    int port() const { return port_; }

    // From now on the output is read, line by line.
    void read() {
        std::thread([this] {
            std::string partial;
            char chunk[65536];
            ssize_t n;
            while ((n = ::read(readFd_, chunk, sizeof chunk)) > 0) {
                partial.append(chunk, static_cast<std::size_t>(n));
                std::lock_guard lock(mutex_);
                std::size_t lf;
                while ((lf = partial.find('\n')) != std::string::npos) {
                    lines_.push_back(partial.substr(0, lf));
                    partial.erase(0, lf + 1);
                }
                grew_.notify_all();
            }
        }).detach();
    }

    // The lines read so far, once there are at least `count` (or after 60 s).
    std::vector<std::string> waitForLines(std::size_t count) {
        std::unique_lock lock(mutex_);
        grew_.wait_for(lock, 60s, [&] { return lines_.size() >= count; });
        return lines_;
    }

private:
    web::WebApp* app_ = nullptr;
    int readFd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable grew_;
    std::vector<std::string> lines_;
};

StalledServer& stalledServer() {
    static StalledServer* server = new StalledServer;  // read by its thread until the end
    return *server;
}

TEST(StalledOutput, OnlyTheRequestsWhoseLinesWaitAreHeldUp) {
    // Each flooding connection sends requests that write two lines each (a
    // note and the ";" warning), far more in all than the output's queue
    // holds, a slice at a time, reading the replies of each slice.
    constexpr int kFlooders = 8;
    constexpr int kRequestsEach = 2000;
    constexpr int kSlice = 100;
    constexpr int kTotal = kFlooders * kRequestsEach;

    StalledServer& server = stalledServer();
    ASSERT_NO_FATAL_FAILURE(server.start());
    Client early(server.port());
    ASSERT_TRUE(early.connected()) << early.error();
    expectStillUsable(early);

    std::atomic<int> answered{0};
    std::vector<std::string> failures(kFlooders);
    std::vector<std::thread> flooders;
    for (int f = 0; f < kFlooders; ++f) {
        flooders.emplace_back([&, f] {
            Client client(server.port(), wire::Loopback::V4, 60s);
            if (!client.connected()) {
                failures[f] = client.error();
                return;
            }
            for (int from = 0; from < kRequestsEach; from += kSlice) {
                std::string slice;
                for (int i = from; i < from + kSlice; ++i)
                    slice += get("/note/" + std::to_string(f) + "-" + std::to_string(i) + "?a;b");
                if (!client.send(slice)) {
                    failures[f] = client.error();
                    return;
                }
                for (int i = from; i < from + kSlice; ++i) {
                    const Reply reply = client.readReply();
                    if (!reply.ok() || reply.body != "noted") {
                        failures[f] = "request " + std::to_string(i) + ": " + reply.failure;
                        return;
                    }
                    answered.fetch_add(1);
                }
            }
        });
    }

    // Until the flood has filled the output and the floods wait.
    int seen = -1;
    for (int quiet = 0; quiet < 20;) {
        std::this_thread::sleep_for(50ms);
        const int now = answered.load();
        quiet = now == seen ? quiet + 1 : 0;
        seen = now;
    }
    EXPECT_LT(seen, kTotal) << "the output took every line: nothing waited";

    // Everyone else is served by the same worker: a connection from
    // before, and new ones.
    expectStillUsable(early);
    for (int i = 0; i < 4; ++i) {
        Client fresh(server.port());
        ASSERT_TRUE(fresh.connected()) << fresh.error();
        expectStillUsable(fresh);
    }
    EXPECT_EQ(answered.load(), seen) << "the floods went on while the output was stalled";

    server.read();
    for (auto& t : flooders) t.join();
    for (int f = 0; f < kFlooders; ++f) EXPECT_EQ(failures[f], "") << "flooder " << f;
    EXPECT_EQ(answered.load(), kTotal);

    // Every line, whole, and each connection's notes in the order of its
    // requests.
    const std::vector<std::string> lines = server.waitForLines(2 * kTotal);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 * kTotal));
    std::vector<int> next(kFlooders, 0);
    std::size_t warnings = 0;
    for (const std::string& line : lines) {
        if (line == kSemicolonLine) {
            ++warnings;
            continue;
        }
        const std::size_t at = line.find(R"("message":"note )");
        ASSERT_NE(at, std::string::npos) << line;
        ASSERT_TRUE(line.starts_with(R"({"time":")") && line.ends_with("\"}")) << line;
        const std::size_t idAt = at + std::string_view(R"("message":"note )").size();
        const std::string id = line.substr(idAt, line.size() - idAt - 2);
        const int f = std::stoi(id.substr(0, id.find('-')));
        ASSERT_TRUE(f >= 0 && f < kFlooders) << line;
        EXPECT_EQ(id, std::to_string(f) + "-" + std::to_string(next[f])) << "out of order";
        ++next[f];
    }
    EXPECT_EQ(warnings, static_cast<std::size_t>(kTotal));
}

}  // namespace
}  // namespace ruelle::net::testing
