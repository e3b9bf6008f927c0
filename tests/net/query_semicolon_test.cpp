// A semicolon in a request's query does not separate parameters here; the
// transport says so once per such request, on its log, and serves the
// request as usual.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/checks.hpp"
#include "support/client.hpp"
#include "support/requests.hpp"
#include "test_server.hpp"

namespace ruelle::net::testing {
namespace {

TEST(QuerySemicolon, OneWarningForEachRequestWhoseQueryHoldsOne) {
    struct Case {
        const char* name;
        std::string target;
        int status;
        std::size_t warnings;
    };
    const std::vector<Case> cases = {
        {"a semicolon between parameters", "/small?a=1;b=2", 200, 1},
        {"several semicolons", "/small?a;b;c", 200, 1},
        {"a lone semicolon", "/small?;", 200, 1},
        {"a semicolon on a path that is not found", "/nowhere?a;b", 404, 1},
        {"no query", "/small", 200, 0},
        {"a query without a semicolon", "/small?a=1&b=2", 200, 0},
        {"an escaped semicolon", "/small?a=%3B", 200, 0},
        {"a semicolon in the path", "/small;a=1", 404, 0},
    };
    TestServer& server = TestServer::get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t mark = server.lineCount();
        Client client(server.port());
        ASSERT_TRUE(client.connected()) << client.error();
        ASSERT_TRUE(client.send(get(c.target))) << client.error();
        Reply reply = client.readReply();
        ASSERT_TRUE(reply.ok()) << reply.failure;
        EXPECT_EQ(reply.status, c.status);
        // Once the connection has carried the next request, every line of
        // this one has been written.
        expectStillUsable(client);

        const auto lines = server.logSince(mark);
        EXPECT_EQ(lines.size(), c.warnings);
        for (const std::string& line : lines) {
            EXPECT_TRUE(line.starts_with("ruelle: http: ")) << line;
            EXPECT_NE(line.find(';'), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace ruelle::net::testing
