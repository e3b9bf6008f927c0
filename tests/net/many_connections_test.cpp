// Many keep-alive clients at once, each on its own thread, all connected
// before the first request: every reply is the right one for its request.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/checks.hpp"
#include "support/client.hpp"
#include "support/requests.hpp"
#include "test_server.hpp"

namespace ruelle::net::testing {
namespace {

constexpr int kClients = 200;
constexpr int kRequestsEach = 50;

struct Exchange {
    std::string request;
    std::string body;
};

// A mix of short, chunked and multi-write replies, different for each
// client and step so that a reply sent to the wrong connection shows.
Exchange exchangeFor(int client, int step) {
    const int n = client * kRequestsEach + step;
    switch (n % 4) {
        case 0:
            return {get("/small"), "small"};
        case 1: {
            const std::size_t size = 1 + static_cast<std::size_t>(n * 37 % 6000);
            return {get("/big/" + std::to_string(size)), patternBytes(0, size)};
        }
        case 2:
            return {get("/twice"), "one,two"};
        default: {
            const std::size_t first = 1 + static_cast<std::size_t>(n % 2100);
            return {get("/pieces/" + std::to_string(first) + ",100"), patternBytes(0, first + 100)};
        }
    }
}

TEST(ManyConnections, ConcurrentKeepAliveClientsGetTheirOwnReplies) {
    const int port = TestServer::get().port();
    std::atomic<int> served{0};
    std::mutex failureMutex;
    std::vector<std::string> failures;
    auto fail = [&](int client, std::string why) {
        std::lock_guard lock(failureMutex);
        failures.push_back("client " + std::to_string(client) + ": " + std::move(why));
    };

    std::latch allConnected(kClients);
    std::vector<std::thread> threads;
    threads.reserve(kClients);
    for (int id = 0; id < kClients; ++id) {
        threads.emplace_back([&, id] {
            Client client(port, wire::Loopback::V4, std::chrono::seconds(30));
            allConnected.arrive_and_wait();
            if (!client.connected()) return fail(id, client.error());
            for (int step = 0; step < kRequestsEach; ++step) {
                // Every tenth step sends two requests at once.
                const bool pair = step % 10 == 9 && step + 1 < kRequestsEach;
                std::vector<Exchange> batch{exchangeFor(id, step)};
                if (pair) batch.push_back(exchangeFor(id, ++step));
                std::string bytes;
                for (const Exchange& e : batch) bytes += e.request;
                if (!client.send(bytes)) return fail(id, client.error());
                for (const Exchange& e : batch) {
                    Reply reply = client.readReply();
                    if (!reply.ok()) return fail(id, reply.failure);
                    if (reply.status != 200 || reply.body != e.body) {
                        return fail(id, "wrong reply to " + e.request.substr(0, 40));
                    }
                    ++served;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const std::string& f : failures) ADD_FAILURE() << f;
    EXPECT_EQ(served.load(), kClients * kRequestsEach);
}

}  // namespace
}  // namespace ruelle::net::testing
