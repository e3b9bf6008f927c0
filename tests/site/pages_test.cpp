// Every page, byte for byte, with the headers a page reply carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "expected_site.hpp"
#include "site_server.hpp"

namespace site {
namespace {

class Pages : public SiteTest, public testing::WithParamInterface<Page> {};

TEST_P(Pages, ServedWhole) {
    const Page& p = GetParam();
    const std::string text = pageText(p);
    ASSERT_EQ(text.size(), p.bytes) << "the expected page text itself is off";
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), p.lines)
        << "the expected page text itself is off";

    Reply r = fetch(p.path);
    ASSERT_TRUE(replyIs(r, 200, text, kHtml));
    EXPECT_EQ(r.framing, Framing::Length);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(text.size()));
    ASSERT_EQ(r.count("Date"), 1u);
    EXPECT_TRUE(isCurrentDate(*r.header("Date")));
    // The page reply adds nothing of its own: no caching or validation header.
    std::set<std::string> names;
    for (const auto& [name, value] : r.headers) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"Content-Type", "Content-Length", "Date"}));

    // A later request, and one with a query, get the very same page.
    EXPECT_TRUE(replyIs(fetch(p.path), 200, text, kHtml));
    EXPECT_TRUE(replyIs(fetch(std::string(p.path) + "?pretty"), 200, text, kHtml));
}

TEST_P(Pages, OverHttp10) {
    const Page& p = GetParam();
    Client conn(kPort);
    ASSERT_TRUE(conn.send("GET " + std::string(p.path) + " HTTP/1.0\r\n\r\n"));
    Reply r = conn.readReply();
    ASSERT_TRUE(replyIs(r, 200, pageText(p), kHtml));
    EXPECT_EQ(r.framing, Framing::Length);
    EXPECT_TRUE(conn.closedByPeer());
}

// The Date follows the clock on a connection that stays open.
TEST_F(SiteTest, DateFollowsTheClock) {
    Client conn(kPort);
    ASSERT_TRUE(conn.send(request("GET", "/")));
    Reply first = conn.readReply();
    ASSERT_EQ(first.status, 200) << first.failure;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(conn.send(request("GET", "/")));
    Reply second = conn.readReply();
    ASSERT_EQ(second.status, 200) << second.failure;
    EXPECT_NE(first.header("Date"), second.header("Date"));
    EXPECT_TRUE(isCurrentDate(second.header("Date").value_or("")));
}

INSTANTIATE_TEST_SUITE_P(Site, Pages, testing::ValuesIn(kPages),
                         [](const auto& info) { return shortName(info.param.handler); });

}  // namespace
}  // namespace site
