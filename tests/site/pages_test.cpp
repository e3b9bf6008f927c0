// The six pages, byte for byte, with the headers a page reply carries.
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

struct PageCase {
    const char* name;
    const char* path;
    const std::string* page;
    std::size_t size;  // 0: the home page, whose size is not pinned by its own number
};

// Test parameters show as their case name.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

const PageCase kPages[] = {
    {"Home", "/", &kHomePage, 0},
    {"APropos", "/a-propos", &kAProposPage, 566},
    {"Actualite", "/actualite", &kActualitePage, 568},
    {"VieEtudiante", "/vie-etudiante", &kVieEtudiantePage, 576},
    {"Documentation", "/documentation", &kDocumentationPage, 574},
    {"Formulaires", "/formulaires", &kFormulairesPage, 570},
};

class Pages : public SiteTest, public testing::WithParamInterface<PageCase> {};

TEST_P(Pages, ServedWhole) {
    const PageCase& c = GetParam();
    if (c.size != 0) {
        ASSERT_EQ(c.page->size(), c.size) << "the expected page text itself is off";
    } else {
        ASSERT_EQ(std::count(c.page->begin(), c.page->end(), '\n'), 27);
    }

    Reply r = fetch(c.path);
    ASSERT_TRUE(replyIs(r, 200, *c.page, kHtml));
    EXPECT_EQ(r.framing, Framing::Length);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(c.page->size()));
    ASSERT_EQ(r.count("Date"), 1u);
    EXPECT_TRUE(isCurrentDate(*r.header("Date")));
    // The page reply adds nothing of its own: no caching or validation header.
    std::set<std::string> names;
    for (const auto& [name, value] : r.headers) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"Content-Type", "Content-Length", "Date"}));

    // A later request, and one with a query, get the very same page.
    EXPECT_TRUE(replyIs(fetch(c.path), 200, *c.page, kHtml));
    EXPECT_TRUE(replyIs(fetch(std::string(c.path) + "?pretty"), 200, *c.page, kHtml));
}

TEST_P(Pages, OverHttp10) {
    const PageCase& c = GetParam();
    Client conn(kPort);
    ASSERT_TRUE(conn.send("GET " + std::string(c.path) + " HTTP/1.0\r\n\r\n"));
    Reply r = conn.readReply();
    ASSERT_TRUE(replyIs(r, 200, *c.page, kHtml));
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
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace site
