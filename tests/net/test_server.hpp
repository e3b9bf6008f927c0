// One in-process server for the whole test program: a WebApp with a few
// test routes, started on an ephemeral port (never 8080) on a thread of its
// own, its output going to a pipe that a background thread keeps reading so
// that tests can look at the transport's log lines. Apps are never torn
// down, so it lives until the process ends.
//
// Test routes (GET unless said otherwise):
//   /small          the text "small"
//   /big/:n         n bytes of the test pattern, in one write
//   /twice          "one," then "two", two writes
//   /pieces/:sizes  the test pattern in one write per size ("1000,1049")
//   /throw          throws std::runtime_error(kThrownText)
//   /throw-late     writes more than the reply buffer (so its reply streams), then throws
//   /a-propos       the text "a-propos"
//   /worker         the thread id of the worker that ran the handler, so a
//                   test knows which worker serves a connection
//   POST /sink      the text "sunk" (the body is framed by the transport)
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/checks.hpp"
#include "support/client.hpp"
#include "support/requests.hpp"

namespace ruelle::web {
class WebApp;
}

namespace ruelle::net::testing {

// The tests of this program talk to the server through the wire library.
using wire::Client;
using wire::expectOneDate;
using wire::expectRefusal;
using wire::Feed;
using wire::feedName;
using wire::Framing;
using wire::get;
using wire::Reply;

inline constexpr std::string_view kThrownText = "the test handler throws on purpose";

// Bytes [from, from + n) of the pattern that the test routes write: a cycle
// of 61 characters, so that a reply whose pieces are reordered, repeated or
// cut shows up as a mismatch.
std::string patternBytes(std::size_t from, std::size_t n);

// The connection still carries requests: GET /small gets its reply.
void expectStillUsable(Client& client);

class TestServer {
public:
    // The server of this test program, started by its gtest environment.
    static TestServer& get();

    int port() const { return port_; }

    // The number of output lines so far (banner included); a mark for the
    // calls below.
    std::size_t lineCount() const;
    std::vector<std::string> linesSince(std::size_t mark) const;

    // Exactly the lines that the server wrote after `mark` and before this
    // call (a marker sent through the server's output tells where that
    // is). A request's lines are surely queued once its connection has
    // carried the next request.
    std::vector<std::string> logSince(std::size_t mark);

    // Waits until `count` lines after `mark` satisfy `matches`; returns the
    // matching lines (fewer on timeout).
    std::vector<std::string> waitForLines(std::size_t mark,
                                          const std::function<bool(const std::string&)>& matches,
                                          std::size_t count, std::chrono::milliseconds timeout);

    // Used by the environment.
    void start();

private:
    void readOutput(int fd);

    int port_ = 0;
    web::WebApp* app_ = nullptr;
    std::size_t markersWritten_ = 0;
};

}  // namespace ruelle::net::testing
