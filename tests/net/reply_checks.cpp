/*
 * Compares parsed replies with the form the transport promises and reports differences through
 * gtest. An ASSERT here ends just the helper it stands in, so the calling test runs on after a
 * fatal failure.
 */
#include "reply_checks.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ruelle::net::testing {
namespace {

const std::map<int, std::string_view> kReasonPhrases = {
    {400, "Bad Request"},
    {417, "Expectation Failed"},
    {431, "Request Header Fields Too Large"},
    {501, "Not Implemented"},
    {505, "HTTP Version Not Supported"},
};

}  // namespace

void expectRefusal(const Reply& reply, int status) {
    // Guards the at() below, which throws for a status missing from the table.
    ASSERT_TRUE(kReasonPhrases.contains(status)) << "not a refusal status: " << status;
    const std::string phrase(kReasonPhrases.at(status));
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 " + std::to_string(status) + " " + phrase);
    EXPECT_EQ(reply.header("Connection"), "close");
    EXPECT_EQ(reply.count("Date"), 0u) << "the transport's own replies carry no Date";
    EXPECT_TRUE(reply.header("Content-Type").starts_with("text/plain"))
        << reply.header("Content-Type");
    EXPECT_EQ(reply.framing, Framing::Length);

    const std::string prefix = std::to_string(status) + " " + phrase + ": ";
    // Fatal because substr() below would throw on a body shorter than the prefix. For 400 the
    // prefix is "400 Bad Request: ", and 1 to 64 printable ASCII bytes must follow.
    ASSERT_TRUE(reply.body.starts_with(prefix)) << reply.body;
    const std::string reason = reply.body.substr(prefix.size());
    EXPECT_FALSE(reason.empty());
    EXPECT_LE(reason.size(), 64u) << reason;
    for (char c : reason) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "a byte outside printable ASCII in " << reason;
    }
    EXPECT_EQ(reply.body.find(kProbe), std::string::npos) << "echoes the request: " << reply.body;
}

// Spends one request and its reply, so no earlier reply may still be pending on the connection.
void expectStillUsable(RawClient& client) {
    ASSERT_TRUE(client.send(get("/small"))) << client.error();
    auto reply = client.readReply();
    ASSERT_TRUE(reply) << client.error();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "small");
}

void expectOneDate(const Reply& reply) { EXPECT_EQ(reply.count("Date"), 1u) << reply.statusLine; }

}  // namespace ruelle::net::testing
