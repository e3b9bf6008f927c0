// The stylesheets: their exact bytes and headers, what request headers and
// queries do not change, and which nearby paths serve nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "expected_site.hpp"
#include "site_server.hpp"

namespace site {
namespace {

// A way to ask for a stylesheet; none of them changes the bytes.
struct Variant {
    const char* name;
    const char* query;    // after the path
    const char* headers;  // request headers
    bool http10 = false;
};

const Variant kVariants[] = {
    {"", "", ""},
    {"WithQuery", "?v=2", ""},
    {"WithPretty", "?pretty", ""},
    {"IfNoneMatch", "", "If-None-Match: *\r\n"},
    {"IfModifiedSince", "", "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n"},
    {"Range", "", "Range: bytes=0-3\r\n"},
    {"AcceptEncoding", "", "Accept-Encoding: gzip, deflate, br\r\n"},
    {"Http10", "", "", true},
};

struct StylesheetCase {
    const Stylesheet* sheet;
    const Variant* variant;
};

// Test parameters show as their case name.
std::string nameOf(const StylesheetCase& c) {
    return shortName(c.sheet->handler) + c.variant->name;
}
void PrintTo(const StylesheetCase& c, std::ostream* os) { *os << nameOf(c); }

std::vector<StylesheetCase> everyStylesheetEveryVariant() {
    std::vector<StylesheetCase> cases;
    for (const Stylesheet& sheet : kStylesheets) {
        for (const Variant& variant : kVariants) cases.push_back({&sheet, &variant});
    }
    return cases;
}

class Stylesheets : public SiteTest, public testing::WithParamInterface<StylesheetCase> {};

TEST_P(Stylesheets, StoredBytesAsTheyAre) {
    const StylesheetCase& c = GetParam();
    const std::string target = std::string(c.sheet->path) + c.variant->query;
    Reply r = exchange(c.variant->http10 ? "GET " + target + " HTTP/1.0\r\n\r\n"
                                         : request("GET", target, c.variant->headers));
    ASSERT_TRUE(replyIs(r, 200, c.sheet->body, kCss));
    EXPECT_EQ(r.framing, Framing::Length);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(c.sheet->body.size()));
    ASSERT_EQ(r.count("Date"), 1u);
    EXPECT_TRUE(isCurrentDate(*r.header("Date")));
    // No caching, validation, range or coding header of any kind.
    std::set<std::string> names;
    for (const auto& [name, value] : r.headers) names.insert(name);
    std::set<std::string> expected{"Content-Type", "Content-Length", "Date"};
    // A connection of HTTP/1.0 without keep-alive closes, and says so.
    if (c.variant->http10) expected.insert("Connection");
    EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(Routes, Stylesheets, testing::ValuesIn(everyStylesheetEveryVariant()),
                         [](const auto& info) { return nameOf(info.param); });

using NoOtherFile = SiteTest;

TEST_F(NoOtherFile, IsReachable) {
    for (const char* path :
         {"/static", "/static/", "/static/other.css", "/static/General.css", "/css/general.css",
          "/static/css/general.css", "/static/index.js", "/js/index.js", "/static/general.css//",
          "/public/css/general.css", "/static/general.css.gz"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(replyIs(fetch(path), 404, kNotFound, kJson));
    }
}

// A page fetched with a trailing slash makes a browser ask for its
// stylesheet below the page's path, where no stylesheet route answers: a
// placeholder's, where the page has one below it.
TEST_F(NoOtherFile, StylesheetLinksBelowTrailingSlashPages) {
    for (const Page& page : kPages) {
        if (page.path == kHomePath) continue;
        SCOPED_TRACE(page.path);
        const std::string below = std::string(page.path) + "/";
        const Placeholder* placeholder = nullptr;
        for (const Placeholder& p : kPlaceholders) {
            if (placeholderTarget(p, "") == below) placeholder = &p;
        }
        Reply r = fetch(below + "static/general.css");
        if (placeholder == nullptr) {
            EXPECT_TRUE(replyIs(r, 404, kNotFound, kJson));
        } else {
            EXPECT_TRUE(
                replyIs(r, 200, std::string(placeholder->text) + "static/general.css", kPlainText));
        }
    }
}

}  // namespace
}  // namespace site
