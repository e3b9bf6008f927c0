// Many clients at once on a server that has not served yet: the first
// requests for a page arrive together while its templates are still
// unprepared, and listings are built side by side.
#include <gtest/gtest.h>

#include <barrier>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "expected_site.hpp"
#include "site_server.hpp"

namespace site {
namespace {

constexpr std::size_t kClients = 32;

class FreshServer : public testing::Test {
protected:
    void SetUp() override {
        stopSharedServer();  // the port is needed for a process of our own
        server_.emplace(startFreshServer());
        ASSERT_TRUE(server_->running());
    }

    void TearDown() override {
        if (!server_) return;
        EXPECT_TRUE(server_->running()) << "the server has ended";
        EXPECT_EQ(server_->err(), "") << sanitizerReport(server_->err());
        stopServer(*server_);
    }

    // Each client connects first; then all send their request at the same
    // moment and read their reply.
    static std::vector<Reply> together(const std::vector<std::string>& requests) {
        std::vector<Reply> replies(requests.size());
        std::barrier start(static_cast<std::ptrdiff_t>(requests.size()));
        std::vector<std::thread> clients;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            clients.emplace_back([&, i] {
                Client conn(kPort);
                start.arrive_and_wait();
                if (!conn.send(requests[i])) {
                    replies[i].failure = conn.error();
                    return;
                }
                replies[i] = conn.readReply();
            });
        }
        for (auto& t : clients) t.join();
        return replies;
    }

    std::optional<ChildProcess> server_;
};

TEST_F(FreshServer, FirstRequestsForOnePageAllGetTheWholePage) {
    std::vector<std::string> requests(kClients, request("GET", "/documentation"));
    std::vector<Reply> replies = together(requests);
    const std::string page = pageText("/documentation");
    for (std::size_t i = 0; i < kClients; ++i) {
        EXPECT_TRUE(replyIs(replies[i], 200, page, kHtml)) << "client " << i;
    }
}

TEST_F(FreshServer, FirstRequestsForEveryPageAtOnce) {
    constexpr std::size_t kCount = std::size(kPages);
    std::vector<std::string> requests;
    for (std::size_t i = 0; i < kClients; ++i) {
        requests.push_back(request("GET", kPages[i % kCount].path));
    }
    std::vector<Reply> replies = together(requests);
    for (std::size_t i = 0; i < kClients; ++i) {
        const Page& page = kPages[i % kCount];
        EXPECT_TRUE(replyIs(replies[i], 200, pageText(page), kHtml))
            << "client " << i << " asked for " << page.path;
    }
}

TEST_F(FreshServer, ConcurrentListingsAreIdentical) {
    std::vector<std::string> requests;
    for (std::size_t i = 0; i < kClients; ++i) {
        requests.push_back(request("GET", i % 2 == 0 ? "/v1" : "/v1?pretty"));
    }
    std::vector<Reply> replies = together(requests);
    for (std::size_t i = 0; i < kClients; ++i) {
        EXPECT_TRUE(
            replyIs(replies[i], 200, i % 2 == 0 ? listingCompact() : listingIndented(), kJson))
            << "client " << i;
    }
}

}  // namespace
}  // namespace site
