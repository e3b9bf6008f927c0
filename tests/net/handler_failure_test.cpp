// A handler that throws: the transport writes one diagnostic line, closes
// that connection without sending any of the failed reply (the replies
// before it still go out) and goes on serving every other connection.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ruelle/net/transport.hpp"
#include "support/client.hpp"
#include "support/requests.hpp"
#include "test_server.hpp"

namespace ruelle::net::testing {
namespace {

bool isCrashLine(const std::string& line) { return line.find(kThrownText) != std::string::npos; }

TEST(HandlerFailure, ClosesThatConnectionWithoutAReplyAndLogsALine) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<std::string> bodiesBefore;  // the replies that still come first
    };
    const std::vector<Case> cases = {
        {"a throw", get("/throw"), {}},
        {"a throw after a streamed part of the body", get("/throw-late"), {}},
        {"a throw over HTTP/1.0", "GET /throw HTTP/1.0\r\n\r\n", {}},
        {"a throw after pipelined requests",
         get("/small") + get("/twice") + get("/throw") + get("/small"),
         {"small", "one,two"}},
        {"a late throw after a pipelined request",
         get("/small") + get("/throw-late") + get("/small"),
         {"small"}},
    };
    TestServer& server = TestServer::get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t mark = server.lineCount();
        Client client(server.port());
        ASSERT_TRUE(client.connected()) << client.error();
        ASSERT_TRUE(client.send(c.stream)) << client.error();
        for (const std::string& body : c.bodiesBefore) {
            Reply reply = client.readReply();
            ASSERT_TRUE(reply.ok()) << reply.failure;
            EXPECT_EQ(reply.body, body);
        }
        EXPECT_TRUE(client.closedByPeer()) << client.error();

        auto crashes = server.waitForLines(mark, isCrashLine, 1, std::chrono::seconds(10));
        ASSERT_EQ(crashes.size(), 1u);
        EXPECT_TRUE(crashes[0].starts_with("ruelle: ")) << crashes[0];
        const auto lines = server.logSince(mark);
        EXPECT_EQ(lines.size(), 1u) << "one line per crash";
    }
}

// The worker that serves this connection (the test route /worker names
// it); empty when the exchange failed.
std::string workerOf(Client& client) {
    if (!client.send(get("/worker"))) return "";
    Reply reply = client.readReply();
    return reply.ok() && reply.status == 200 ? reply.body : "";
}

// A new connection goes to whichever worker the kernel wakes, so reaching
// every worker takes a few tries per worker (each worker steps back in the
// listener's queue every few accepts); far more than that means the workers
// do not share the connections.
std::size_t maxConnectionsToReach(std::size_t workers) { return 64 * workers; }

TEST(HandlerFailure, EveryWorkerSurvivesACrashAndKeepsServing) {
    TestServer& server = TestServer::get();
    const std::size_t workers = usableCores();

    // Before the crashes, one connection held open on each worker.
    std::map<std::string, std::unique_ptr<Client>> held;
    for (std::size_t tries = 0; held.size() < workers && tries < maxConnectionsToReach(workers);
         ++tries) {
        auto client = std::make_unique<Client>(server.port());
        ASSERT_TRUE(client->connected()) << client->error();
        const std::string worker = workerOf(*client);
        ASSERT_FALSE(worker.empty()) << client->error();
        held.emplace(worker, std::move(client));  // a second one on a worker is dropped
    }
    ASSERT_EQ(held.size(), workers)
        << "new connections reached only " << held.size() << " of " << workers << " workers";
    for (auto& [worker, client] : held) expectStillUsable(*client);

    // Then a crash on each worker, on a connection of its own.
    std::set<std::string> crashed;
    const std::size_t mark = server.lineCount();
    for (std::size_t tries = 0; crashed.size() < workers && tries < maxConnectionsToReach(workers);
         ++tries) {
        Client client(server.port());
        ASSERT_TRUE(client.connected()) << client.error();
        const std::string worker = workerOf(client);
        ASSERT_TRUE(held.contains(worker)) << "a worker not seen before: " << worker;
        if (crashed.contains(worker)) continue;
        ASSERT_TRUE(client.send(get(crashed.size() % 2 == 0 ? "/throw" : "/throw-late")))
            << client.error();
        EXPECT_TRUE(client.closedByPeer()) << client.error();
        crashed.insert(worker);
    }
    ASSERT_EQ(crashed.size(), workers)
        << "the crashes reached only " << crashed.size() << " of " << workers << " workers";
    EXPECT_EQ(server.waitForLines(mark, isCrashLine, workers, std::chrono::seconds(10)).size(),
              workers);

    // Every worker still serves the connection it held before its crash.
    for (auto& [worker, client] : held) {
        SCOPED_TRACE("worker " + worker);
        EXPECT_EQ(workerOf(*client), worker) << client->error();
        expectStillUsable(*client);
    }
    // And new connections are served as before.
    std::vector<std::unique_ptr<Client>> fresh;
    for (std::size_t i = 0; i < 2 * workers; ++i) {
        fresh.push_back(std::make_unique<Client>(server.port()));
        ASSERT_TRUE(fresh.back()->connected()) << fresh.back()->error();
    }
    for (auto& client : fresh) expectStillUsable(*client);
}

}  // namespace
}  // namespace ruelle::net::testing
