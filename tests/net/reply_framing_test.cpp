// How replies through the HTTP layer are framed and whether the connection
// persists: a body of up to 2,048 bytes written before the handler returns
// gets a Content-Length; a longer one goes in chunks over HTTP/1.1 and,
// over HTTP/1.0, without a length until the connection closes. Every such
// reply carries exactly one Date header.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/checks.hpp"
#include "support/client.hpp"
#include "support/requests.hpp"
#include "test_server.hpp"

namespace ruelle::net::testing {
namespace {

struct FramingCase {
    const char* name;
    std::string request;
    int status;
    Framing framing;
    std::string body;
    std::optional<std::string> connection;  // the reply's Connection header
    bool closes;
};

std::string get10(std::string_view target, std::string_view extraHeaders = "") {
    return "GET " + std::string(target) + " HTTP/1.0\r\n" + std::string(extraHeaders) + "\r\n";
}

const std::string kKeepAlive = "Connection: keep-alive\r\n";

std::vector<FramingCase> framingCases() {
    const std::string big2048 = patternBytes(0, 2048);
    const std::string big2049 = patternBytes(0, 2049);
    return {
        {"2,048 bytes in one write", get("/big/2048"), 200, Framing::Length, big2048, std::nullopt,
         false},
        {"2,049 bytes in one write", get("/big/2049"), 200, Framing::Chunked, big2049, std::nullopt,
         false},
        {"an empty body", get("/big/0"), 200, Framing::Length, "", std::nullopt, false},
        {"100,000 bytes", get("/big/100000"), 200, Framing::Chunked, patternBytes(0, 100000),
         std::nullopt, false},
        {"two short writes", get("/twice"), 200, Framing::Length, "one,two", std::nullopt, false},
        {"two writes of 2,048 bytes in all", get("/pieces/1000,1048"), 200, Framing::Length,
         big2048, std::nullopt, false},
        {"two writes of 2,049 bytes in all", get("/pieces/1000,1049"), 200, Framing::Chunked,
         big2049, std::nullopt, false},
        {"a full buffer, then one byte", get("/pieces/2048,1"), 200, Framing::Chunked, big2049,
         std::nullopt, false},
        {"one byte, then a full buffer", get("/pieces/1,2048"), 200, Framing::Chunked, big2049,
         std::nullopt, false},
        {"many small writes", get("/pieces/500,500,500,500,500"), 200, Framing::Chunked,
         patternBytes(0, 2500), std::nullopt, false},

        {"HTTP/1.0, 2,049 bytes", get10("/big/2049"), 200, Framing::UntilClose, big2049, "close",
         true},
        {"HTTP/1.0 keep-alive, 2,049 bytes", get10("/big/2049", kKeepAlive), 200,
         Framing::UntilClose, big2049, "close", true},
        {"HTTP/1.0, two writes over 2,048 bytes", get10("/pieces/1000,1049"), 200,
         Framing::UntilClose, big2049, "close", true},
        {"HTTP/1.0 keep-alive, two writes over 2,048 bytes", get10("/pieces/1000,1049", kKeepAlive),
         200, Framing::UntilClose, big2049, "close", true},
        {"HTTP/1.0, 2,048 bytes", get10("/big/2048"), 200, Framing::Length, big2048, "close", true},
        {"HTTP/1.0 keep-alive, 2,048 bytes", get10("/big/2048", kKeepAlive), 200, Framing::Length,
         big2048, "keep-alive", false},
        {"HTTP/1.0 keep-alive, in capitals", get10("/small", "Connection: Keep-Alive\r\n"), 200,
         Framing::Length, "small", "keep-alive", false},

        {"Connection: close", get("/small", "Connection: close\r\n"), 200, Framing::Length, "small",
         "close", true},
        {"Connection: Close, in capitals", get("/small", "Connection: Close\r\n"), 200,
         Framing::Length, "small", "close", true},
        {"close among other options", get("/small", "Connection: keep-alive, close\r\n"), 200,
         Framing::Length, "small", "close", true},
        {"Connection: close, chunked reply", get("/big/2049", "Connection: close\r\n"), 200,
         Framing::Chunked, big2049, "close", true},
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
        EXPECT_EQ(reply.body.size(), c.body.size());
        EXPECT_TRUE(reply.body == c.body) << "the body differs";
        expectOneDate(reply);
        EXPECT_EQ(reply.header("Connection"), c.connection);
        EXPECT_LE(reply.count("Connection"), 1u);
        EXPECT_LE(reply.count("Content-Length"), 1u);
        EXPECT_FALSE(reply.count("Content-Length") > 0 && reply.count("Transfer-Encoding") > 0)
            << "both a length and a transfer coding";
        if (c.closes) {
            EXPECT_TRUE(client.closedByPeer()) << client.error();
        } else {
            expectStillUsable(client);
        }
    }
}

}  // namespace
}  // namespace ruelle::net::testing
