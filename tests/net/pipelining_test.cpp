// Several requests sent back to back on one connection, whole and one byte
// per send: each gets its own reply, in order, which shows that every body
// was framed exactly (a body byte taken for a request, or a request byte
// taken for a body, shifts every reply after it). A refusal answers what
// came before it, then refuses and closes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ruelle/http/limits.hpp"
#include "support/checks.hpp"
#include "support/client.hpp"
#include "support/requests.hpp"
#include "test_server.hpp"

namespace ruelle::net::testing {
namespace {

struct Expected {
    int status;
    std::string body;  // for a refusal: unchecked (expectRefusal looks at it)
};

enum class After { StaysOpen, Closes };

struct PipelineCase {
    const char* name;
    std::string stream;
    std::vector<Expected> replies;
    After after;
};

std::string post(std::string_view headers, std::string_view body) {
    return "POST /sink HTTP/1.1\r\nHost: test\r\n" + std::string(headers) + "\r\n" +
           std::string(body);
}

std::string withLength(std::string_view body) {
    return post("Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

// One chunk holding `data`.
std::string chunkOf(std::string_view data) {
    char size[20];
    std::snprintf(size, sizeof size, "%zx", data.size());
    return std::string(size) + "\r\n" + std::string(data) + "\r\n";
}

std::string chunked(std::string_view body) { return post("Transfer-Encoding: chunked\r\n", body); }

bool isRefusal(int status) { return status == 400 || status == 417 || status == 501; }

// Bytes the server has written on the client's connection that the client
// has not taken yet: the send queue of the server's end, as the kernel's
// table of TCP sockets shows it (tcp6 when the server listens dual-stack);
// nullopt when the connection is in neither table.
std::optional<std::size_t> serverSendQueue(int serverPort, int clientPort) {
    for (const char* table : {"/proc/net/tcp6", "/proc/net/tcp"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            fields >> slot >> local >> remote >> state >> queues;
            auto port = [](const std::string& address) {
                return std::stoi(address.substr(address.rfind(':') + 1), nullptr, 16);
            };
            if (port(local) != serverPort || port(remote) != clientPort) continue;
            return std::stoul(queues.substr(0, queues.find(':')), nullptr, 16);
        }
    }
    return std::nullopt;
}

// Waits until the server has filled what the client's buffers take and holds
// the rest of its replies: the send queue of its end is not empty and stays
// the same over a few looks.
void waitUntilTheServerHoldsReplies(const Client& client) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<std::size_t> last;
    int same = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        auto queued = serverSendQueue(TestServer::get().port(), client.localPort());
        same = queued && *queued > 0 && queued == last ? same + 1 : 0;
        if (same == 3) return;
        last = queued;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the server did not come to hold replies back within 10 s (its send queue: "
                  << (last ? std::to_string(*last) : std::string("no such connection")) << ")";
}

std::vector<PipelineCase> pipelineCases() {
    const std::string small = get("/small");
    const Expected smallReply{200, "small"};
    const Expected sunk{200, "sunk"};
    return {
        {"three GETs",
         small + get("/twice") + get("/a-propos"),
         {smallReply, {200, "one,two"}, {200, "a-propos"}},
         After::StaysOpen},
        {"Content-Length body", withLength("hello") + small, {sunk, smallReply}, After::StaysOpen},
        {"Content-Length 0", withLength("") + small, {sunk, smallReply}, After::StaysOpen},
        {"a stray CRLF after a body",
         withLength("hello") + "\r\n" + small,
         {sunk, smallReply},
         After::StaysOpen},
        {"Content-Length body that looks like a request",
         withLength(get("/big/7")) + small,
         {sunk, smallReply},
         After::StaysOpen},
        {"chunked body",
         chunked("5\r\nhello\r\n0\r\n\r\n") + small,
         {sunk, smallReply},
         After::StaysOpen},
        {"chunked body of several chunks, both hex cases",
         chunked("3\r\nabc\r\na\r\n0123456789\r\nB\r\n0123456789a\r\n0\r\n\r\n") + small,
         {sunk, smallReply},
         After::StaysOpen},
        {"chunked body with extensions and trailers",
         chunked(
             "5;name=value;flag\r\nhello\r\n0;last=\"yes\"\r\nX-Sum: 5\r\nX-More: a b\r\n\r\n") +
             small,
         {sunk, smallReply},
         After::StaysOpen},
        {"chunked data holding a last chunk",
         chunked("5\r\n0\r\n\r\n\r\n0\r\n\r\n") + small,
         {sunk, smallReply},
         After::StaysOpen},
        {"chunked data holding a request",
         chunked(chunkOf(get("/big/7")) + "0\r\n\r\n") + small,
         {sunk, smallReply},
         After::StaysOpen},
        {"a chunked reply, then a short one",
         get("/big/5000") + small,
         {{200, patternBytes(0, 5000)}, smallReply},
         After::StaysOpen},
        {"replies larger than one batch of output",
         get("/big/200000") + get("/big/200000") + get("/big/200000") + small,
         {{200, patternBytes(0, 200000)},
          {200, patternBytes(0, 200000)},
          {200, patternBytes(0, 200000)},
          smallReply},
         After::StaysOpen},

        {"a malformed request line in the middle",
         small + "GET  /xyzzy HTTP/1.1\r\nHost: test\r\n\r\n" + small,
         {smallReply, {400, ""}},
         After::Closes},
        {"a malformed chunked body in the middle",
         small + chunked("5\r\nhelloxyzzy0\r\n\r\n") + small,
         {smallReply, {400, ""}},
         After::Closes},
        {"a malformed body after a good one",
         withLength("hello") + chunked("xyzzy\r\n") + small,
         {sunk, {400, ""}},
         After::Closes},
        {"an unsupported expectation in the middle",
         small + get("/small", "Expect: xyzzy\r\n") + small,
         {smallReply, {417, ""}},
         After::Closes},
        {"an unsupported transfer coding in the middle",
         small + post("Transfer-Encoding: xyzzy\r\n", "") + small,
         {smallReply, {501, ""}},
         After::Closes},
        {"Connection: close in the middle",
         small + get("/a-propos", "Connection: close\r\n") + small,
         {smallReply, {200, "a-propos"}},
         After::Closes},
        {"HTTP/1.0 in the middle",
         small + "GET /a-propos HTTP/1.0\r\n\r\n" + small,
         {smallReply, {200, "a-propos"}},
         After::Closes},
    };
}

// Bodies around the size above which the transport no longer reads a body
// but answers and closes; too long to send one byte per send.
std::vector<PipelineCase> bigBodyCases() {
    const std::string small = get("/small");
    const Expected smallReply{200, "small"};
    const Expected sunk{200, "sunk"};
    const std::string atLimit(http::kMaxBodyBytes, 'b');
    const std::string overLimit(http::kMaxBodyBytes + 1, 'b');
    const std::string wellOver(http::kMaxBodyBytes + http::kMaxBodyBytes / 5, 'b');
    return {
        {"a body of exactly the limit",
         withLength(atLimit) + small,
         {sunk, smallReply},
         After::StaysOpen},
        {"a body one byte over the limit", withLength(overLimit) + small, {sunk}, After::Closes},
        {"a Content-Length body well over the limit",
         withLength(wellOver) + small,
         {sunk},
         After::Closes},
        {"a chunked body well over the limit",
         chunked(chunkOf(wellOver) + "0\r\n\r\n") + small,
         {sunk},
         After::Closes},
    };
}

void checkPipeline(const PipelineCase& c, Feed feed) {
    Client client(TestServer::get().port());
    ASSERT_TRUE(client.connected()) << client.error();
    // Bytes after a refusal may meet a closed connection: the replies count.
    client.send(c.stream, feed);
    for (std::size_t i = 0; i < c.replies.size(); ++i) {
        SCOPED_TRACE("reply " + std::to_string(i + 1));
        const Expected& want = c.replies[i];
        Reply reply = client.readReply();
        ASSERT_TRUE(reply.ok()) << reply.failure;
        ASSERT_EQ(reply.status, want.status) << reply.body.substr(0, 200);
        if (isRefusal(want.status)) {
            expectRefusal(reply, want.status);
            continue;
        }
        EXPECT_EQ(reply.body.size(), want.body.size());
        EXPECT_TRUE(reply.body == want.body) << "the body differs";
        expectOneDate(reply);
        const bool last = i + 1 == c.replies.size();
        const bool closes = last && c.after == After::Closes;
        EXPECT_EQ(reply.header("Connection"),
                  closes ? std::optional<std::string>("close") : std::nullopt);
    }
    if (c.after == After::Closes) {
        EXPECT_TRUE(client.closedByPeer()) << client.error();
    } else {
        expectStillUsable(client);
    }
}

TEST(Pipelining, EachRequestGetsItsOwnReplyInOrder) {
    for (Feed feed : {Feed::Whole, Feed::ByteByByte}) {
        for (const PipelineCase& c : pipelineCases()) {
            SCOPED_TRACE(std::string(c.name) + ", sent " + feedName(feed));
            checkPipeline(c, feed);
        }
    }
    for (const PipelineCase& c : bigBodyCases()) {
        SCOPED_TRACE(c.name);
        checkPipeline(c, Feed::Whole);
    }
}

TEST(Pipelining, RequestsQueuedBehindUnreadRepliesAreAnsweredOnceRead) {
    // More reply bytes than the socket buffers hold: the server must stop,
    // wait until the client reads, then answer the requests still queued.
    constexpr int kBigReplies = 16;
    constexpr std::size_t kBigSize = 500000;
    std::string stream;
    for (int i = 0; i < kBigReplies; ++i) stream += get("/big/" + std::to_string(kBigSize));
    stream += get("/small");
    Client client(TestServer::get().port());
    ASSERT_TRUE(client.connected()) << client.error();
    client.limitReceiveBuffer(64 * 1024);
    ASSERT_TRUE(client.send(stream)) << client.error();
    waitUntilTheServerHoldsReplies(client);

    const std::string big = patternBytes(0, kBigSize);
    for (int i = 0; i < kBigReplies; ++i) {
        SCOPED_TRACE("reply " + std::to_string(i + 1));
        Reply reply = client.readReply();
        ASSERT_TRUE(reply.ok()) << reply.failure;
        ASSERT_EQ(reply.status, 200);
        ASSERT_TRUE(reply.body == big) << "the body differs";
    }
    Reply last = client.readReply();
    ASSERT_TRUE(last.ok()) << last.failure;
    EXPECT_EQ(last.body, "small");
    expectStillUsable(client);
}

TEST(Pipelining, AClientThatHalfClosesStillGetsEveryReply) {
    for (bool readsLate : {false, true}) {
        SCOPED_TRACE(readsLate ? "reading late" : "reading at once");
        Client client(TestServer::get().port());
        ASSERT_TRUE(client.connected()) << client.error();
        if (readsLate) client.limitReceiveBuffer(64 * 1024);
        ASSERT_TRUE(client.send(get("/big/1000000") + get("/twice") + get("/big/1000000")))
            << client.error();
        client.finishSending();
        if (readsLate) waitUntilTheServerHoldsReplies(client);
        for (const std::string& body :
             {patternBytes(0, 1000000), std::string("one,two"), patternBytes(0, 1000000)}) {
            Reply reply = client.readReply();
            ASSERT_TRUE(reply.ok()) << reply.failure;
            EXPECT_TRUE(reply.body == body) << "the body differs";
        }
        EXPECT_TRUE(client.closedByPeer()) << client.error();
    }
}

}  // namespace
}  // namespace ruelle::net::testing
