/*
 * Runs one web server inside the test process and records what it writes. start() makes a pipe,
 * hands the write end to the app and the read end to a detached reader thread, which splits the
 * bytes into lines kept in one shared Output under its mutex. A test takes a mark, which is an
 * index into those lines, makes its requests and then asks for the lines from that mark on: at
 * once, after a marker has come through the same pipe, or once enough lines match. The gtest
 * environment calls start() before the tests run.
 */
#include "test_server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "ruelle/base/write_all.hpp"
#include "ruelle/http/limits.hpp"
#include "ruelle/web/web_app.hpp"
#include "support/requests.hpp"

// Connections still open when the test program ends are known only to their
// worker's epoll set, which the leak checker cannot see into; what their
// worker allocated for them is not a leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:ruelle::net::Worker::\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace ruelle::net::testing {
namespace {

using web::RequestContext;

constexpr std::size_t kBannerLines = 9;
constexpr std::string_view kStartedPrefix = "⇨ http server started on ";
// Put before the error text when the app's start returns, so that the wait in start() ends at once
// instead of running out its 30 seconds.
constexpr std::string_view kStartFailedPrefix = "test server: start returned: ";

// Lines that the tests write into the server's output to know that the
// reader has seen everything written before them; never kept as lines.
constexpr std::string_view kMarkerPrefix = "test marker ";

// The output as the reader thread collected it, one entry per line.
struct Output {
    mutable std::mutex mutex;
    std::condition_variable grew;
    std::vector<std::string> lines;
    // If 12 lines were kept when the first marker arrived, entry 0 is 12, and lines[12] is the
    // first line after that marker.
    std::vector<std::size_t> linesBeforeMarker;  // one entry per marker seen
};

Output& output() {
    static Output* o = new Output;  // read by the reader thread until the very end
    return *o;
}

// The whole string must be a decimal number that fits: "1000" gives 1000, while "", "12x" and "-1"
// throw std::invalid_argument.
std::size_t parseSize(std::string_view s) {
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size()) throw std::invalid_argument("size");
    return n;
}

Error small(RequestContext& c) { return c.text(200, "small"); }

Error big(RequestContext& c) { return c.text(200, patternBytes(0, parseSize(c.param("n")))); }

Error twice(RequestContext& c) {
    c.reply().headers().set("Content-Type", "text/plain; charset=UTF-8");
    if (Error e = c.reply().write("one,")) return e;
    return c.reply().write("two");
}

// The pattern runs on across the writes: "1000,1049" writes bytes [0, 1000) and then [1000, 2049),
// so the joined body equals patternBytes(0, 2049).
Error pieces(RequestContext& c) {
    c.reply().headers().set("Content-Type", "text/plain; charset=UTF-8");
    std::string_view sizes = c.param("sizes");
    std::size_t from = 0;
    while (!sizes.empty()) {
        std::size_t comma = sizes.find(',');
        std::size_t n = parseSize(sizes.substr(0, comma));
        if (Error e = c.reply().write(patternBytes(from, n))) return e;
        from += n;
        sizes = comma == std::string_view::npos ? std::string_view() : sizes.substr(comma + 1);
    }
    return {};
}

Error throwing(RequestContext&) { throw std::runtime_error(std::string(kThrownText)); }

Error throwingLate(RequestContext& c) {
    if (Error e = c.text(200, patternBytes(0, http::kReplyBufferBytes + 1000))) return e;
    throw std::runtime_error(std::string(kThrownText));
}

Error aPropos(RequestContext& c) { return c.text(200, "a-propos"); }

Error sink(RequestContext& c) { return c.text(200, "sunk"); }

// A connection lives on one worker, and its handlers run on that worker's
// thread.
Error worker(RequestContext& c) { return c.text(200, std::to_string(::gettid())); }

class ServerEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { TestServer::get().start(); }
};

// The initializer registers the environment before main runs, and gtest then owns and deletes the
// object; the pointer itself is never read.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

}  // namespace

// Byte i depends only on i % 61, so patternBytes(60, 2) is "Y0". Since 4096 % 61 is 9, a piece
// displaced by 4096 bytes no longer matches; only a shift by a multiple of 61 would go unnoticed.
std::string patternBytes(std::size_t from, std::size_t n) {
    static constexpr std::string_view kCycle =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXY";
    std::string out;
    out.reserve(n);
    for (std::size_t i = from; i < from + n; ++i) out.push_back(kCycle[i % kCycle.size()]);
    return out;
}

// Replies to earlier requests must have been read already, or the first of them is taken for this
// one. A failed ASSERT leaves only this function, not the calling test.
void expectStillUsable(Client& client) {
    ASSERT_TRUE(client.send(get("/small"))) << client.error();
    Reply reply = client.readReply();
    ASSERT_TRUE(reply.ok()) << reply.failure;
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "small");
}

TestServer& TestServer::get() {
    static TestServer server;
    return server;
}

void TestServer::start() {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::thread([this, fd = fds[0]] { readOutput(fd); }).detach();

    // Never destroyed: its workers serve until the process ends.
    auto* app = new web::WebApp(fds[1]);
    app_ = app;
    app->add("GET", "/small", small, "test.small");
    app->add("GET", "/big/:n", big, "test.big");
    app->add("GET", "/twice", twice, "test.twice");
    app->add("GET", "/pieces/:sizes", pieces, "test.pieces");
    app->add("GET", "/throw", throwing, "test.throwing");
    app->add("GET", "/throw-late", throwingLate, "test.throwingLate");
    app->add("GET", "/a-propos", aPropos, "test.aPropos");
    app->add("POST", "/sink", sink, "test.sink");
    app->add("GET", "/worker", worker, "test.worker");
    std::thread([app, fd = fds[1]] {
        Error e = app->start(":0");
        writeAll(fd, std::string(kStartFailedPrefix) + e.text() + "\n");
    }).detach();

    // Either prefix ends the wait; after a failed start, the prefix check below then prints the
    // line with the error text.
    const auto found = waitForLines(
        0,
        [](const std::string& l) {
            return l.starts_with(kStartedPrefix) || l.starts_with(kStartFailedPrefix);
        },
        1, std::chrono::seconds(30));
    ASSERT_EQ(found.size(), 1u) << "the server wrote no started line";
    const std::string& started = found[0];
    ASSERT_TRUE(started.starts_with(kStartedPrefix)) << started;
    ASSERT_EQ(linesSince(0).size(), kBannerLines + 1) << "the banner is not nine lines";
    const std::string address = started.substr(kStartedPrefix.size());
    ASSERT_TRUE(address.starts_with("[::]:") || address.starts_with("0.0.0.0:")) << address;
    // The last colon is the one before the port, as the IPv6 form has others: "[::]:41234" gives
    // 41234.
    port_ = static_cast<int>(parseSize(address.substr(address.rfind(':') + 1)));
    ASSERT_GT(port_, 0);
}

void TestServer::readOutput(int fd) {
    Output& o = output();
    std::string partial;
    char chunk[4096];
    while (true) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // A read may end in the middle of a line; the tail stays in partial until its newline
        // arrives, so "ab\ncd" yields "ab" and keeps "cd".
        partial.append(chunk, static_cast<std::size_t>(n));
        std::size_t lf;
        std::lock_guard lock(o.mutex);
        while ((lf = partial.find('\n')) != std::string::npos) {
            if (partial.starts_with(kMarkerPrefix)) {
                // Only the position is recorded, so markers never shift the indices that tests
                // hold as marks.
                o.linesBeforeMarker.push_back(o.lines.size());
            } else {
                o.lines.push_back(partial.substr(0, lf));
            }
            partial.erase(0, lf + 1);
        }
        o.grew.notify_all();
    }
}

std::size_t TestServer::lineCount() const {
    Output& o = output();
    std::lock_guard lock(o.mutex);
    return o.lines.size();
}

std::vector<std::string> TestServer::linesSince(std::size_t mark) const {
    Output& o = output();
    std::lock_guard lock(o.mutex);
    if (mark >= o.lines.size()) return {};
    return {o.lines.begin() + static_cast<std::ptrdiff_t>(mark), o.lines.end()};
}

std::vector<std::string> TestServer::logSince(std::size_t mark) {
    // Markers count from 1, and marker k fills entry k - 1. The counter has no lock, so calls must
    // not overlap.
    const std::size_t marker = ++markersWritten_;
    // Through the server's own output, so that it comes after every line
    // queued before it.
    app_->output().push(std::string(kMarkerPrefix) + std::to_string(marker) + "\n");
    Output& o = output();
    std::unique_lock lock(o.mutex);
    const bool seen = o.grew.wait_for(lock, std::chrono::seconds(10),
                                      [&] { return o.linesBeforeMarker.size() >= marker; });
    EXPECT_TRUE(seen) << "the output reader lags";
    const std::size_t end = seen ? o.linesBeforeMarker[marker - 1] : o.lines.size();
    if (mark >= end) return {};
    return {o.lines.begin() + static_cast<std::ptrdiff_t>(mark),
            o.lines.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::vector<std::string> TestServer::waitForLines(
    std::size_t mark, const std::function<bool(const std::string&)>& matches, std::size_t count,
    std::chrono::milliseconds timeout) {
    Output& o = output();
    std::unique_lock lock(o.mutex);
    std::size_t next = mark;
    std::vector<std::string> found;
    // The predicate runs with the mutex held, so matches must not call back into methods that lock
    // it, such as lineCount(). As next survives each wake-up, a line is tested only once; a
    // wake-up scans all new lines, so more than count may be returned.
    o.grew.wait_for(lock, timeout, [&] {
        for (; next < o.lines.size(); ++next) {
            if (matches(o.lines[next])) found.push_back(o.lines[next]);
        }
        return found.size() >= count;
    });
    return found;
}

}  // namespace ruelle::net::testing
