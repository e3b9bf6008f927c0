// The raw client against a peer of the test's own on an ephemeral loopback
// port: a reply that arrives in pieces is read whole, what follows it waits
// for the next read, and a clean close, a reset and silence are told apart.
#include "support/client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace wire {
namespace {

using std::chrono::milliseconds;

// One listening socket on an ephemeral port of the loopback address, and the
// connection it accepts.
class Peer {
public:
    // The port stays 0 in the address, so the kernel picks a free one, which getsockname then
    // reads back. A failure shows in bound(), which tests check before they connect.
    explicit Peer(Loopback address) {
        const bool v6 = address == Loopback::V6;
        listener_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            bound_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bound_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
        // Once listening, the kernel completes connections by itself. That lets a test construct
        // its Client first and call accept() afterwards on the same thread.
        bound_ = bound_ && ::listen(listener_, 4) == 0;
        sockaddr_storage a{};
        socklen_t size = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    }
    ~Peer() {
        if (conn_ >= 0) ::close(conn_);
        ::close(listener_);
    }

    bool bound() const { return bound_; }
    int port() const { return port_; }
    // Blocks until a connection is waiting. It overwrites conn_ without closing it, so end the
    // previous connection first when one Peer serves several clients.
    bool accept() { return (conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; }

    void write(std::string_view bytes) {
        // Expects a single send to take everything, which suits the short texts used here. A
        // failed ASSERT returns from write, not from the test.
        ASSERT_EQ(::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Returns whatever has arrived, up to 256 bytes, so a caller that wants a whole request has to
    // loop.
    std::string read() {
        char chunk[256];
        ssize_t n = ::recv(conn_, chunk, sizeof chunk, 0);
        return n > 0 ? std::string(chunk, static_cast<std::size_t>(n)) : "";
    }
    void close() {
        ::close(conn_);
        // Keeps the destructor from closing the same descriptor number again.
        conn_ = -1;
    }
    // Closing with unread bytes or a zero linger sends a reset.
    void reset() {
        // Linger on with zero seconds: close drops unsent data and sends a reset in place of the
        // normal end of stream.
        linger l{1, 0};
        ::setsockopt(conn_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }

private:
    int listener_ = -1;
    int conn_ = -1;
    int port_ = 0;
    bool bound_ = false;
};

// The length matches "hello", so the client can finish this reply while the connection stays open.
const std::string kReply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

TEST(Client, ReadsAReplyThatArrivesInPiecesOverBothFamilies) {
    for (Loopback address : {Loopback::V4, Loopback::V6}) {
        SCOPED_TRACE(address == Loopback::V4 ? "IPv4" : "IPv6");
        Peer peer(address);
        // The skip leaves the whole test, which costs nothing because IPv4 comes first in the list
        // and has already run.
        if (!peer.bound() && address == Loopback::V6) GTEST_SKIP() << "no IPv6 loopback";
        ASSERT_TRUE(peer.bound());
        Client client(peer.port(), address);
        ASSERT_TRUE(client.connected()) << client.error();
        ASSERT_TRUE(peer.accept());

        ASSERT_TRUE(client.send("GET / HTTP/1.1\r\n\r\n", Feed::ByteByByte));
        // The request is 18 bytes: 14 for the request line and two line ends of 2 each.
        std::string received;
        while (received.size() < 18) received += peer.read();
        EXPECT_EQ(received, "GET / HTTP/1.1\r\n\r\n");

        // Writes from its own thread so that readReply runs while bytes are still coming. The ten
        // extra bytes are "HTTP/1.1 2", an unfinished second reply.
        std::thread writer([&] {
            for (char c : kReply + kReply.substr(0, 10)) {
                peer.write(std::string(1, c));
                std::this_thread::sleep_for(milliseconds(1));
            }
        });
        Reply r = client.readReply();
        // Joined before the ASSERT, because leaving the test with a joinable thread would
        // terminate the program. It also makes sure the ten extra bytes are sent before the next
        // read.
        writer.join();
        ASSERT_TRUE(r.ok()) << r.failure;
        EXPECT_EQ(r.body, "hello");
        // The start of the next reply is kept, waiting for the rest.
        client.setWait(milliseconds(100));
        // This read can end only by its deadline, hence the short wait set above. An incomplete
        // parse takes nothing from the buffer.
        EXPECT_FALSE(client.readReply().ok());
        EXPECT_EQ(client.unread(), kReply.substr(0, 10));
    }
}

// One listener serves four clients in turn; each block ends its connection before the next accept.
TEST(Client, TellsACleanCloseFromAResetAndFromSilence) {
    Peer peer(Loopback::V4);
    ASSERT_TRUE(peer.bound());
    {
        Client client(peer.port(), Loopback::V4, milliseconds(2000));
        ASSERT_TRUE(peer.accept());
        peer.write(kReply);
        ASSERT_TRUE(client.readReply().ok());
        // Has to come before the close, since an end of stream also wakes the poll.
        EXPECT_TRUE(client.silentFor(milliseconds(20)));
        peer.close();
        EXPECT_TRUE(client.closedByPeer()) << client.error();
    }
    {
        Client client(peer.port(), Loopback::V4, milliseconds(2000));
        ASSERT_TRUE(peer.accept());
        peer.write(kReply);
        // Empties the client's buffer, so closedByPeer goes on to the read that meets the reset
        // instead of stopping at leftover bytes.
        ASSERT_TRUE(client.readReply().ok());
        peer.reset();
        EXPECT_FALSE(client.closedByPeer());
        EXPECT_NE(client.error().find("reset"), std::string::npos) << client.error();
    }
    {
        Client client(peer.port(), Loopback::V4, milliseconds(2000));
        ASSERT_TRUE(peer.accept());
        // The extra byte may arrive with the reply or after it. closedByPeer looks at the buffer
        // first and then reads, so it finds the byte either way.
        peer.write(kReply + "x");
        ASSERT_TRUE(client.readReply().ok());
        peer.close();
        EXPECT_FALSE(client.closedByPeer()) << "a byte came after the reply";
    }
    {
        // The peer accepts but writes nothing, so the read runs its full 100 ms and fails with
        // fill's timeout text.
        Client client(peer.port(), Loopback::V4, milliseconds(100));
        ASSERT_TRUE(peer.accept());
        Reply r = client.readReply();
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.failure.find("timed out"), std::string::npos) << r.failure;
        peer.close();
    }
}

TEST(Client, ABodyUntilTheCloseNeedsACleanClose) {
    Peer peer(Loopback::V4);
    ASSERT_TRUE(peer.bound());
    // Has no Content-Length, so the close alone marks the end of the body.
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    {
        Client client(peer.port(), Loopback::V4, milliseconds(2000));
        ASSERT_TRUE(peer.accept());
        peer.write(head + "all of it");
        peer.close();
        // The data and the close may both be waiting already; the reply completes when the parser
        // is told that the stream has ended.
        Reply r = client.readReply();
        ASSERT_TRUE(r.ok()) << r.failure;
        EXPECT_EQ(r.framing, Framing::UntilClose);
        EXPECT_EQ(r.body, "all of it");
        // readReply has already seen the end, so this answers from the recorded state without
        // waiting.
        EXPECT_TRUE(client.closedByPeer()) << client.error();
    }
    {
        Client client(peer.port(), Loopback::V4, milliseconds(2000));
        ASSERT_TRUE(peer.accept());
        peer.write(head + "part of it");
        // Gives the bytes time to go out before the reset, which discards anything unsent.
        std::this_thread::sleep_for(milliseconds(20));
        peer.reset();
        // After a reset the parser is not told that the stream ended, so the partial body cannot
        // pass for a complete one.
        EXPECT_FALSE(client.readReply().ok()) << "a reset may have cut the body";
    }
    {
        Client client(peer.port(), Loopback::V4, milliseconds(2000));
        ASSERT_TRUE(peer.accept());
        // Not an HTTP reply: readToEnd returns the bytes without parsing them.
        peer.write("raw bytes");
        peer.close();
        EXPECT_EQ(client.readToEnd(), "raw bytes");
    }
}

}  // namespace
}  // namespace wire
