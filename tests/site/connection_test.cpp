// Persistent connections: several requests on one connection, pipelined
// requests answered in order, and when the server closes; plus the
// transport's own answers that never reach a route.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_site.hpp"
#include "site_server.hpp"

namespace site {
namespace {

struct Step {
    std::string request;
    int status;
    std::string body;
    std::string_view contentType;
};

std::vector<Step> mixedSteps() {
    return {
        {requestHead("GET", "/"), 200, kHomePage, kHtml},
        {requestHead("GET", "/v1"), 200, kListingCompact, kJson},
        {requestHead("HEAD", "/a-propos"), 405, "", ""},
        {requestHead("GET", "/static/index.css"), 200, "", kCss},
        {requestHead("GET", "/inconnu"), 404, kNotFound, kJson},
        {requestHead("OPTIONS", "/v1"), 204, "", ""},
        {requestHead("POST", "/a-propos", "Content-Length: 5\r\n") + "hello", 405,
         kMethodNotAllowed, kJson},
        {requestHead("GET", "/actualite/" + std::string(3000, 'x')), 200,
         "Article: " + std::string(3000, 'x'), kPlainText},
        {requestHead("GET", "/static/general.css"), 200, kGeneralCss, kCss},
        {requestHead("GET", "/v1?pretty"), 200, kListingIndented, kJson},
    };
}

using KeepAlive = SiteTest;

TEST_F(KeepAlive, RequestsOneAfterAnother) {
    Connection conn;
    ASSERT_TRUE(conn.connected()) << conn.failure();
    int n = 0;
    for (const Step& s : mixedSteps()) {
        SCOPED_TRACE("request " + std::to_string(++n));
        ASSERT_TRUE(conn.send(s.request));
        Reply r = conn.readReply(s.request.starts_with("HEAD "));
        ASSERT_TRUE(replyIs(r, s.status, s.body, s.contentType));
        EXPECT_EQ(r.count("Connection"), 0u) << "an HTTP/1.1 connection stays open unasked";
    }
    EXPECT_FALSE(conn.closedByServer(std::chrono::milliseconds(100)));
}

TEST_F(KeepAlive, PipelinedRequestsAnsweredInOrder) {
    std::vector<Step> steps = mixedSteps();
    std::string all;
    for (const Step& s : steps) all += s.request;
    Connection conn;
    ASSERT_TRUE(conn.send(all));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("reply " + std::to_string(i + 1));
        Reply r = conn.readReply(steps[i].request.starts_with("HEAD "));
        ASSERT_TRUE(replyIs(r, steps[i].status, steps[i].body, steps[i].contentType));
    }
    EXPECT_EQ(conn.unread(), "") << "more replies than requests";
}

TEST_F(KeepAlive, ManyPipelinedRequests) {
    constexpr int kCount = 200;
    std::string all;
    for (int i = 0; i < kCount; ++i) all += requestHead("GET", "/actualite/" + std::to_string(i));
    Connection conn;
    ASSERT_TRUE(conn.send(all));
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(replyIs(conn.readReply(), 200, "Article: " + std::to_string(i), kPlainText))
            << "reply " << i;
    }
}

TEST_F(KeepAlive, ClientAsksToClose) {
    Connection conn;
    ASSERT_TRUE(conn.send(requestHead("GET", "/v1", "Connection: close\r\n")));
    Reply r = conn.readReply();
    ASSERT_TRUE(replyIs(r, 200, kListingCompact, kJson));
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_TRUE(conn.closedByServer());
}

TEST_F(KeepAlive, Http10ClosesUnlessAskedToKeepAlive) {
    {
        Connection conn;
        ASSERT_TRUE(conn.send("GET /v1 HTTP/1.0\r\n\r\n"));
        ASSERT_TRUE(replyIs(conn.readReply(), 200, kListingCompact, kJson));
        EXPECT_TRUE(conn.closedByServer());
    }
    Connection conn;
    ASSERT_TRUE(conn.send("GET /v1 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    Reply r = conn.readReply();
    ASSERT_TRUE(replyIs(r, 200, kListingCompact, kJson));
    EXPECT_EQ(r.header("Connection"), "keep-alive");
    ASSERT_TRUE(conn.send("GET /static/general.css HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    EXPECT_TRUE(replyIs(conn.readReply(), 200, kGeneralCss, kCss));
    // A text too long for a length can only be ended by closing.
    std::string value(2040, 'v');
    ASSERT_TRUE(
        conn.send("GET /actualite/" + value + " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    r = conn.readReply();
    ASSERT_TRUE(replyIs(r, 200, "Article: " + value, kPlainText));
    EXPECT_EQ(r.framing, Framing::UntilClose);
    EXPECT_EQ(r.header("Connection"), "close");
}

// The server sets no idle limit: a quiet connection is still served.
TEST_F(KeepAlive, QuietConnectionStaysOpen) {
    Connection conn;
    ASSERT_TRUE(conn.send(requestHead("GET", "/static/general.css")));
    ASSERT_TRUE(replyIs(conn.readReply(), 200, kGeneralCss, kCss));
    EXPECT_FALSE(conn.closedByServer(std::chrono::milliseconds(2500)));
    ASSERT_TRUE(conn.send(requestHead("GET", "/static/general.css")));
    EXPECT_TRUE(replyIs(conn.readReply(), 200, kGeneralCss, kCss));
}

TEST_F(KeepAlive, RequestInSmallPieces) {
    std::string request = requestHead("GET", "/a-propos");
    Connection conn;
    for (char byte : request) ASSERT_TRUE(conn.send(std::string(1, byte)));
    EXPECT_TRUE(replyIs(conn.readReply(), 200, kAProposPage, kHtml));
}

using TransportAnswers = SiteTest;

TEST_F(TransportAnswers, OptionsAsterisk) {
    Connection conn;
    ASSERT_TRUE(conn.send("OPTIONS * HTTP/1.1\r\nHost: localhost:8080\r\n\r\n"));
    Reply r = conn.readReply();
    ASSERT_TRUE(replyIs(r, 200, "", ""));
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_EQ(r.count("Allow"), 0u);
    ASSERT_TRUE(conn.send(requestHead("GET", "/static/general.css")));
    EXPECT_TRUE(replyIs(conn.readReply(), 200, kGeneralCss, kCss));
}

TEST_F(TransportAnswers, UnsupportedExpectation) {
    Connection conn;
    ASSERT_TRUE(conn.send(requestHead("GET", "/v1", "Expect: tea\r\n")));
    Reply r = conn.readReply();
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.status, 417);
    EXPECT_TRUE(conn.closedByServer());
}

// A client that expects "100 Continue" before it sends its body gets it, or
// the final reply at once; it is never left waiting.
TEST_F(TransportAnswers, ContinueExpectationIsAnswered) {
    Connection conn;
    conn.setReadTimeout(std::chrono::milliseconds(3000));
    ASSERT_TRUE(conn.send(
        requestHead("POST", "/a-propos", "Content-Length: 5\r\nExpect: 100-continue\r\n")));
    Reply r = conn.readReply();
    ASSERT_EQ(r.failure, "") << "neither 100 Continue nor a final reply";
    if (r.status == 100) {
        ASSERT_TRUE(conn.send("hello"));
        r = conn.readReply();
    }
    EXPECT_TRUE(replyIs(r, 405, kMethodNotAllowed, kJson));
}

TEST_F(TransportAnswers, MalformedRequestLine) {
    for (const char* request : {"GET /v1\r\n\r\n", "GET  /v1 HTTP/1.1\r\nHost: x\r\n\r\n",
                                "GET /v1 HTTP/1.1\r\nHost x\r\n\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(request)));
        Connection conn;
        ASSERT_TRUE(conn.send(request));
        Reply r = conn.readReply();
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.header("Connection"), "close");
        EXPECT_EQ(r.count("Date"), 0u);
        EXPECT_TRUE(conn.closedByServer());
    }
}

}  // namespace
}  // namespace site
