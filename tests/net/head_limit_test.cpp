// The request head (request line, headers and the empty line that ends
// them) may take up to 1 MiB + 4,096 bytes; one byte more is refused with
// 431, whether the head would have ended or not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ruelle/http/limits.hpp"
#include "support/checks.hpp"
#include "support/client.hpp"
#include "support/requests.hpp"
#include "test_server.hpp"

namespace ruelle::net::testing {
namespace {

constexpr std::size_t kHeadLimit = http::kMaxHeadBytes;

// GET /small with one header whose value pads the head to `size` bytes.
std::string headOfOneBigHeader(std::size_t size) {
    const std::string start = "GET /small HTTP/1.1\r\nHost: test\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(size - start.size() - end.size(), 'p') + end;
}

// GET /small with header lines of about 2,000 bytes padding the head to
// `size` bytes (a few hundred lines, far from any count of fields that a
// parser might bound).
std::string headOfManyHeaders(std::size_t size) {
    constexpr std::size_t kLine = 2000;
    std::string head = "GET /small HTTP/1.1\r\nHost: test\r\n";
    const std::string name = "X-Pad: ";
    while (head.size() + kLine + 2 < size) {
        head += name + std::string(kLine - name.size() - 2, 'p') + "\r\n";
    }
    const std::size_t last = size - head.size() - 2 - name.size() - 2;
    head += name + std::string(last, 'p') + "\r\n\r\n";
    return head;
}

// GET /small with the shortest header lines there are ("a:" and CRLF, about
// a quarter of a million of them at the limit), the last one padded to make
// up `size` bytes.
std::string headOfTinyLines(std::size_t size) {
    std::string head = "GET /small HTTP/1.1\r\nHost: test\r\n";
    const std::string last = "z:\r\n\r\n";
    while (head.size() + 4 + last.size() <= size) head += "a:\r\n";
    return head + "z:" + std::string(size - head.size() - last.size(), 'p') + "\r\n\r\n";
}

// A request line whose query pads the head to `size` bytes.
std::string headOfLongTarget(std::size_t size) {
    const std::string start = "GET /small?q=";
    const std::string end = " HTTP/1.1\r\nHost: test\r\n\r\n";
    return start + std::string(size - start.size() - end.size(), 'q') + end;
}

TEST(HeadLimit, AHeadOfTheLimitIsServedAndOneByteMoreIsRefused) {
    struct Shape {
        const char* name;
        std::string (*make)(std::size_t);
    };
    const Shape shapes[] = {
        {"one big header", headOfOneBigHeader},
        {"many header lines", headOfManyHeaders},
        {"tiny header lines", headOfTinyLines},
        {"a long target", headOfLongTarget},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        {
            const std::string head = shape.make(kHeadLimit);
            ASSERT_EQ(head.size(), kHeadLimit);
            Client client(TestServer::get().port());
            ASSERT_TRUE(client.connected()) << client.error();
            ASSERT_TRUE(client.send(head)) << client.error();
            Reply reply = client.readReply();
            ASSERT_TRUE(reply.ok()) << reply.failure;
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.body, "small");
            expectStillUsable(client);
        }
        {
            const std::string head = shape.make(kHeadLimit + 1);
            ASSERT_EQ(head.size(), kHeadLimit + 1);
            Client client(TestServer::get().port());
            ASSERT_TRUE(client.connected()) << client.error();
            client.send(head);  // may be cut short once the refusal is out
            Reply reply = client.readReply();
            ASSERT_TRUE(reply.ok()) << reply.failure;
            ASSERT_EQ(reply.status, 431);
            expectRefusal(reply, 431);
            EXPECT_TRUE(client.closedByPeer()) << client.error();
        }
    }
}

TEST(HeadLimit, EachPipelinedHeadHasALimitOfItsOwn) {
    const std::string head = headOfOneBigHeader(kHeadLimit);
    Client client(TestServer::get().port());
    ASSERT_TRUE(client.connected()) << client.error();
    ASSERT_TRUE(client.send(head + head + head)) << client.error();
    for (int i = 0; i < 3; ++i) {
        Reply reply = client.readReply();
        ASSERT_TRUE(reply.ok()) << reply.failure;
        EXPECT_EQ(reply.status, 200);
    }
    expectStillUsable(client);
}

TEST(HeadLimit, AHeadThatNeverEndsIsRefusedAtTheLimit) {
    // Exactly the limit, without the empty line: no later byte can make it fit.
    const std::string start = "GET /small HTTP/1.1\r\nHost: test\r\nX-Pad: ";
    const std::string head = start + std::string(kHeadLimit - start.size(), 'p');
    Client client(TestServer::get().port());
    ASSERT_TRUE(client.connected()) << client.error();
    ASSERT_TRUE(client.send(head)) << client.error();
    Reply reply = client.readReply();
    ASSERT_TRUE(reply.ok()) << reply.failure;
    ASSERT_EQ(reply.status, 431);
    expectRefusal(reply, 431);
    EXPECT_TRUE(client.closedByPeer()) << client.error();
}

}  // namespace
}  // namespace ruelle::net::testing
