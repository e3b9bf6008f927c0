// How replies through the HTTP layer are framed and whether the connection
// persists: a body that fits the reply buffer, written before the handler
// returns, gets a Content-Length; a longer one goes in chunks over HTTP/1.1 and,
// over HTTP/1.0, without a length until the connection closes. Every such
// reply carries exactly one Date header.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ruelle/http/limits.hpp"
#include "support/checks.hpp"
#include "support/client.hpp"
#include "support/requests.hpp"
#include "test_server.hpp"

namespace ruelle::net::testing {
namespace {

// One request and the reply expected for it. A connection of std::nullopt stands for a reply
// without that header, which differs from an empty value.
struct FramingCase {
    const char* name;
    std::string request;
    int status;
    Framing framing;
    std::string body;
    std::optional<std::string> connection;  // the reply's Connection header
    // Picks the last check of the case: true waits for the peer to close, false sends a second
    // request on the same connection.
    bool closes;
};

// Sends no Host, which HTTP/1.0 does not require. Each extra header line must bring its own CRLF,
// because the "\r\n" added here is the empty line that ends the head.
std::string get10(std::string_view target, std::string_view extraHeaders = "") {
    return "GET " + std::string(target) + " HTTP/1.0\r\n" + std::string(extraHeaders) + "\r\n";
}

// HTTP/1.0 connections close after one reply unless the client asks for this.
const std::string kKeepAlive = "Connection: keep-alive\r\n";

// "/<route>/<n>" for a size.
std::string sized(std::string_view route, std::size_t n) {
    return std::string(route) + "/" + std::to_string(n);
}

// Sizes and bodies are worked out from the buffer constant, so the cases stay on both sides of the
// limit when that constant changes.
std::vector<FramingCase> framingCases() {
    constexpr std::size_t kBuffer = http::kReplyBufferBytes;
    const std::string atBuffer = patternBytes(0, kBuffer);
    const std::string overBuffer = patternBytes(0, kBuffer + 1);
    const std::string big = sized("/big", kBuffer);
    const std::string bigOver = sized("/big", kBuffer + 1);
    // The buffer's size in two writes, and one byte more.
    const std::string twoWrites = "/pieces/1000," + std::to_string(kBuffer - 1000);
    const std::string twoWritesOver = "/pieces/1000," + std::to_string(kBuffer - 999);
    // Writes of 500 bytes, as many as it takes to pass the buffer.
    std::string manySmall = "/pieces/500";
    // The division rounds down, so one more write passes the buffer even when its size is a
    // multiple of 500. For 4096 this gives 8 + 1 = 9 writes, 4500 bytes. The path already names
    // the first write, hence the loop from 1.
    const std::size_t smallWrites = kBuffer / 500 + 1;
    for (std::size_t i = 1; i < smallWrites; ++i) manySmall += ",500";
    // The rows pair the buffer's size with one byte more, since the framing changes between the
    // two, and split the same totals over several writes to show that the sum counts and not the
    // size of one write. Over HTTP/1.0 the larger body closes the connection even when keep-alive
    // was asked for, because the close is what marks its end. The later rows cover the Connection
    // options and the replies made without a route's handler body, such as 404, 405 and OPTIONS.
    return {
        {"the buffer's size in one write", get(big), 200, Framing::Length, atBuffer, std::nullopt,
         false},
        {"one byte over the buffer in one write", get(bigOver), 200, Framing::Chunked, overBuffer,
         std::nullopt, false},
        {"an empty body", get("/big/0"), 200, Framing::Length, "", std::nullopt, false},
        {"many buffers' worth", get(sized("/big", 50 * kBuffer)), 200, Framing::Chunked,
         patternBytes(0, 50 * kBuffer), std::nullopt, false},
        {"two short writes", get("/twice"), 200, Framing::Length, "one,two", std::nullopt, false},
        {"two writes of the buffer's size in all", get(twoWrites), 200, Framing::Length, atBuffer,
         std::nullopt, false},
        {"two writes of one byte over in all", get(twoWritesOver), 200, Framing::Chunked,
         overBuffer, std::nullopt, false},
        {"a full buffer, then one byte", get(sized("/pieces", kBuffer) + ",1"), 200,
         Framing::Chunked, overBuffer, std::nullopt, false},
        {"one byte, then a full buffer", get("/pieces/1," + std::to_string(kBuffer)), 200,
         Framing::Chunked, overBuffer, std::nullopt, false},
        {"many small writes", get(manySmall), 200, Framing::Chunked,
         patternBytes(0, 500 * smallWrites), std::nullopt, false},

        {"HTTP/1.0, one byte over the buffer", get10(bigOver), 200, Framing::UntilClose, overBuffer,
         "close", true},
        {"HTTP/1.0 keep-alive, one byte over the buffer", get10(bigOver, kKeepAlive), 200,
         Framing::UntilClose, overBuffer, "close", true},
        {"HTTP/1.0, two writes over the buffer", get10(twoWritesOver), 200, Framing::UntilClose,
         overBuffer, "close", true},
        {"HTTP/1.0 keep-alive, two writes over the buffer", get10(twoWritesOver, kKeepAlive), 200,
         Framing::UntilClose, overBuffer, "close", true},
        {"HTTP/1.0, the buffer's size", get10(big), 200, Framing::Length, atBuffer, "close", true},
        {"HTTP/1.0 keep-alive, the buffer's size", get10(big, kKeepAlive), 200, Framing::Length,
         atBuffer, "keep-alive", false},
        {"HTTP/1.0 keep-alive, in capitals", get10("/small", "Connection: Keep-Alive\r\n"), 200,
         Framing::Length, "small", "keep-alive", false},

        {"Connection: close", get("/small", "Connection: close\r\n"), 200, Framing::Length, "small",
         "close", true},
        {"Connection: Close, in capitals", get("/small", "Connection: Close\r\n"), 200,
         Framing::Length, "small", "close", true},
        {"close among other options", get("/small", "Connection: keep-alive, close\r\n"), 200,
         Framing::Length, "small", "close", true},
        {"Connection: close, chunked reply", get(bigOver, "Connection: close\r\n"), 200,
         Framing::Chunked, overBuffer, "close", true},
        {"HTTP/1.0 keep-alive and close", get10("/small", "Connection: keep-alive, close\r\n"), 200,
         Framing::Length, "small", "close", true},

        {"not found", get("/nowhere"), 404, Framing::Length,
         R"({"message":"Not Found"})"
         "\n",
         std::nullopt, false},
        {"method not allowed", "POST /small HTTP/1.1\r\nHost: test\r\n\r\n", 405, Framing::Length,
         R"({"message":"Method Not Allowed"})"
         "\n",
         std::nullopt, false},
        {"OPTIONS on a route", "OPTIONS /small HTTP/1.1\r\nHost: test\r\n\r\n", 204, Framing::None,
         "", std::nullopt, false},
        {"OPTIONS *", "OPTIONS * HTTP/1.1\r\nHost: test\r\n\r\n", 200, Framing::Length, "",
         std::nullopt, false},
        {"OPTIONS * over HTTP/1.0", "OPTIONS * HTTP/1.0\r\n\r\n", 200, Framing::Length, "", "close",
         true},
        {"OPTIONS * over HTTP/1.0 keep-alive", "OPTIONS * HTTP/1.0\r\n" + kKeepAlive + "\r\n", 200,
         Framing::Length, "", "keep-alive", false},
        {"OPTIONS * with Connection: close",
         "OPTIONS * HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n", 200, Framing::Length, "",
         "close", true},
    };
}

// Each case gets a connection of its own, so one that closes or breaks it does not affect the
// next. A failed ASSERT in this loop ends the test, and the cases after it do not run.
TEST(ReplyFraming, LengthChunksOrCloseAndOneDate) {
    for (const FramingCase& c : framingCases()) {
        SCOPED_TRACE(c.name);
        Client client(TestServer::get().port());
        ASSERT_TRUE(client.connected()) << client.error();
        ASSERT_TRUE(client.send(c.request)) << client.error();
        Reply reply = client.readReply();
        ASSERT_TRUE(reply.ok()) << reply.failure;
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.framing, c.framing);
        // The size is compared first, and the contents inside EXPECT_TRUE, so that a mismatch does
        // not print both bodies, which can be 50 buffers long.
        EXPECT_EQ(reply.body.size(), c.body.size());
        EXPECT_TRUE(reply.body == c.body) << "the body differs";
        expectOneDate(reply);
        EXPECT_EQ(reply.header("Connection"), c.connection);
        // The header comparison above looks at a value; the counts catch a header sent twice.
        EXPECT_LE(reply.count("Connection"), 1u);
        EXPECT_LE(reply.count("Content-Length"), 1u);
        // Carrying both would leave the end of the body ambiguous to a client, so at most one may
        // appear.
        EXPECT_FALSE(reply.count("Content-Length") > 0 && reply.count("Transfer-Encoding") > 0)
            << "both a length and a transfer coding";
        if (c.closes) {
            // Comes after the reply has been checked, as both branches use the connection again:
            // one reads on to its end, the other sends GET /small.
            EXPECT_TRUE(client.closedByPeer()) << client.error();
        } else {
            expectStillUsable(client);
        }
    }
}

}  // namespace
}  // namespace ruelle::net::testing
