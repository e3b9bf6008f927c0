// The two stylesheets: their exact bytes and headers, what request headers
// and queries do not change, and which nearby paths serve nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "expected_site.hpp"
#include "site_server.hpp"

namespace site {
namespace {

struct StylesheetCase {
    const char* name;
    std::string request;
    const std::string* body;
};

// Test parameters show as their case name.
void PrintTo(const StylesheetCase& c, std::ostream* os) { *os << c.name; }

const std::string kEmpty;

std::string getWith(std::string_view target, std::string_view headers) {
    return request("GET", target, headers);
}

class Stylesheet : public SiteTest, public testing::WithParamInterface<StylesheetCase> {};

TEST_P(Stylesheet, StoredBytesAsTheyAre) {
    const StylesheetCase& c = GetParam();
    Reply r = exchange(c.request);
    ASSERT_TRUE(replyIs(r, 200, *c.body, kCss));
    EXPECT_EQ(r.framing, Framing::Length);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(c.body->size()));
    ASSERT_EQ(r.count("Date"), 1u);
    EXPECT_TRUE(isCurrentDate(*r.header("Date")));
    // No caching, validation, range or coding header of any kind.
    std::set<std::string> names;
    for (const auto& [name, value] : r.headers) names.insert(name);
    std::set<std::string> expected{"Content-Type", "Content-Length", "Date"};
    // A connection of HTTP/1.0 without keep-alive closes, and says so.
    if (c.request.find("HTTP/1.0") != std::string::npos) expected.insert("Connection");
    EXPECT_EQ(names, expected);
}

const StylesheetCase kStylesheets[] = {
    {"General", getWith("/static/general.css", ""), &kGeneralCss},
    {"Index", getWith("/static/index.css", ""), &kEmpty},
    {"GeneralWithQuery", getWith("/static/general.css?v=2", ""), &kGeneralCss},
    {"IndexWithPretty", getWith("/static/index.css?pretty", ""), &kEmpty},
    {"IfNoneMatch", getWith("/static/general.css", "If-None-Match: *\r\n"), &kGeneralCss},
    {"IfModifiedSince",
     getWith("/static/general.css", "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n"),
     &kGeneralCss},
    {"Range", getWith("/static/general.css", "Range: bytes=0-3\r\n"), &kGeneralCss},
    {"AcceptEncoding", getWith("/static/general.css", "Accept-Encoding: gzip, deflate, br\r\n"),
     &kGeneralCss},
    {"Http10", "GET /static/general.css HTTP/1.0\r\n\r\n", &kGeneralCss},
    {"IndexHttp10", "GET /static/index.css HTTP/1.0\r\n\r\n", &kEmpty},
};
INSTANTIATE_TEST_SUITE_P(Routes, Stylesheet, testing::ValuesIn(kStylesheets),
                         [](const auto& info) { return std::string(info.param.name); });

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
// stylesheet below the page's path, where no stylesheet route answers.
TEST_F(NoOtherFile, StylesheetLinksBelowTrailingSlashPages) {
    for (const char* page : {"/a-propos", "/documentation", "/formulaires"}) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(
            replyIs(fetch(std::string(page) + "/static/general.css"), 404, kNotFound, kJson));
    }
    EXPECT_TRUE(replyIs(fetch("/actualite/static/general.css"), 200, "Article: static/general.css",
                        kPlainText));
    EXPECT_TRUE(replyIs(fetch("/vie-etudiante/static/general.css"), 200,
                        "Organisme: static/general.css", kPlainText));
}

}  // namespace
}  // namespace site
