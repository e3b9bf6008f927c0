// A handler that throws: the transport writes one diagnostic line, closes
// that connection without sending any of the failed reply (the replies
// before it still go out) and goes on serving every other connection.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "raw_client.hpp"
#include "reply_checks.hpp"
#include "ruelle/net/transport.hpp"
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
        RawClient client(server.port());
        ASSERT_TRUE(client.connected()) << client.error();
        ASSERT_TRUE(client.send(c.stream)) << client.error();
        for (const std::string& body : c.bodiesBefore) {
            auto reply = client.readReply();
            ASSERT_TRUE(reply) << client.error();
            EXPECT_EQ(reply->body, body);
        }
        EXPECT_TRUE(client.closedByPeer()) << client.error();

        auto crashes = server.waitForLines(mark, isCrashLine, 1, std::chrono::seconds(10));
        ASSERT_EQ(crashes.size(), 1u);
        EXPECT_TRUE(crashes[0].starts_with("ruelle: ")) << crashes[0];
        const auto lines = server.logSince(mark);
        EXPECT_EQ(lines.size(), 1u) << "one line per crash";
    }
}

TEST(HandlerFailure, OtherConnectionsKeepBeingServed) {
    TestServer& server = TestServer::get();
    RawClient bystander(server.port());
    ASSERT_TRUE(bystander.connected()) << bystander.error();
    expectStillUsable(bystander);

    // Connections go to the workers in turn: one more crash than there are
    // workers reaches every one of them.
    const std::size_t crashes = usableCores() + 1;
    const std::size_t mark = server.lineCount();
    for (std::size_t i = 0; i < crashes; ++i) {
        RawClient client(server.port());
        ASSERT_TRUE(client.connected()) << client.error();
        ASSERT_TRUE(client.send(get(i % 2 == 0 ? "/throw" : "/throw-late"))) << client.error();
        EXPECT_TRUE(client.closedByPeer()) << client.error();
    }
    EXPECT_EQ(server.waitForLines(mark, isCrashLine, crashes, std::chrono::seconds(10)).size(),
              crashes);

    expectStillUsable(bystander);
    std::vector<std::unique_ptr<RawClient>> fresh;
    for (std::size_t i = 0; i < 2 * crashes; ++i) {
        fresh.push_back(std::make_unique<RawClient>(server.port()));
        ASSERT_TRUE(fresh.back()->connected()) << fresh.back()->error();
    }
    for (auto& client : fresh) expectStillUsable(*client);
}

}  // namespace
}  // namespace ruelle::net::testing
