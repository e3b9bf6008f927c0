// Which request reaches which route, and what the refusals look like, seen
// through the real server: route lookup with its trailing-slash trim, the
// 404, 405 and 204 refusals and their Allow header, the error bodies.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "expected_site.hpp"
#include "site_server.hpp"

namespace site {
namespace {

// One request and the whole answer it must get. `request` holds the full request text and not a
// path, since the absolute-form rows need a request line and a Host of their own.
struct RouteCase {
    const char* name;
    std::string request;
    int status;
    std::string body;
    std::string_view contentType;  // empty: no Content-Type at all
    bool allow = false;            // one Allow "OPTIONS, GET"; else no Allow at all
};

// Test parameters show as their case name.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

// POST gets a Content-Length of 0 to say that no body follows; the other methods send none.
std::string req(std::string_view method, std::string_view target) {
    return request(method, target, method == "POST" ? "Content-Length: 0\r\n" : "");
}

std::string article(std::string_view value) { return "Article: " + std::string(value); }
std::string organisme(std::string_view value) { return "Organisme: " + std::string(value); }

class Routes : public SiteTest, public testing::WithParamInterface<RouteCase> {};

TEST_P(Routes, Answer) {
    const RouteCase& c = GetParam();
    Reply r = exchange(c.request);
    ASSERT_TRUE(replyIs(r, c.status, c.body, c.contentType));
    if (c.allow) {
        EXPECT_TRUE(allowsGetOnly(r));
    } else {
        EXPECT_EQ(r.count("Allow"), 0u) << "Allow: " << r.header("Allow").value_or("");
    }
    // Every reply that passes through the web layer carries one Date.
    ASSERT_EQ(r.count("Date"), 1u);
    EXPECT_TRUE(isCurrentDate(*r.header("Date")));
}

// Shared by both tables of RouteCase rows. Names such as Article occur in both without a clash,
// since the instantiation prefix, Lookup or TrailingSlash, is part of the full test name.
std::string caseName(const testing::TestParamInfo<RouteCase>& info) { return info.param.name; }

// The lookup rules: literal paths, parameters that take the rest of the
// path, case and escapes that count, and the refusals.
const RouteCase kLookup[] = {
    {"Home", req("GET", "/"), 200, pageText(kHomePath), kHtml},
    {"CaseCounts", req("GET", "/A-PROPOS"), 404, kNotFound, kJson},
    {"StaticAlone", req("GET", "/static"), 404, kNotFound, kJson},
    {"StaticWithSlash", req("GET", "/static/"), 404, kNotFound, kJson},
    {"BelowListing", req("GET", "/v1/x"), 404, kNotFound, kJson},
    {"Article", req("GET", "/actualite/x"), 200, article("x"), kPlainText},
    {"ArticleWithSlash", req("GET", "/actualite/x/y"), 200, article("x/y"), kPlainText},
    {"ArticleDecoded", req("GET", "/actualite/caf%C3%A9"), 200, article("café"), kPlainText},
    {"ArticleLowerCaseEscapesKept", req("GET", "/actualite/caf%c3%a9"), 200, article("caf%c3%a9"),
     kPlainText},
    {"ArticleEscapedSlashKept", req("GET", "/actualite/a%2Fb"), 200, article("a%2Fb"), kPlainText},
    {"EscapedHyphenNotAPage", req("GET", "/a%2Dpropos"), 404, kNotFound, kJson},
    {"HeadPage", req("HEAD", "/a-propos"), 405, "", "", true},
    {"PostPage", req("POST", "/a-propos"), 405, kMethodNotAllowed, kJson, true},
    {"DeleteListing", req("DELETE", "/v1"), 405, kMethodNotAllowed, kJson, true},
    {"LowerCaseMethod", req("get", "/a-propos"), 405, kMethodNotAllowed, kJson, true},
    {"OptionsPage", req("OPTIONS", "/a-propos"), 204, "", "", true},
    {"OptionsArticle", req("OPTIONS", "/actualite/x"), 204, "", "", true},
    {"OptionsUnknown", req("OPTIONS", "/inconnu"), 404, kNotFound, kJson},
    {"HeadUnknown", req("HEAD", "/inconnu"), 404, "", ""},
    {"UnknownIndented", req("GET", "/inconnu?pretty"), 404, kNotFoundIndented, kJson},
    {"MethodNotAllowedIndented", req("POST", "/a-propos?pretty"), 405, kMethodNotAllowedIndented,
     kJson, true},
    {"EmptyRestAfterArticles", req("GET", "/actualite//"), 404, kNotFound, kJson},
};
// /a%2Dpropos is not the page, because an escaped hyphen stays as sent and does not equal the
// literal path. /actualite// loses one slash and would leave an empty parameter, which gives 404.
// Methods are compared with their case, so "get" is refused like DELETE. An unknown path counts
// before the method: OPTIONS and HEAD get 404 there, not 204 or 405, and no Allow.
INSTANTIATE_TEST_SUITE_P(Lookup, Routes, testing::ValuesIn(kLookup), caseName);

// One trailing "/" of the decoded path goes before lookup, never more, and
// never one that the routing path keeps as sent.
const RouteCase kTrailingSlash[] = {
    {"RootUntouched", req("GET", "/"), 200, pageText(kHomePath), kHtml},
    {"DoubleSlashIsHome", req("GET", "//"), 200, pageText(kHomePath), kHtml},
    {"TripleSlash", req("GET", "///"), 404, kNotFound, kJson},
    {"Page", req("GET", "/a-propos/"), 200, pageText("/a-propos"), kHtml},
    {"PageTwoSlashes", req("GET", "/a-propos//"), 404, kNotFound, kJson},
    {"ActualitePageNotArticle", req("GET", "/actualite/"), 200, pageText("/actualite"), kHtml},
    {"VieEtudiantePageNotOrganisme", req("GET", "/vie-etudiante/"), 200, pageText("/vie-etudiante"),
     kHtml},
    {"Article", req("GET", "/actualite/x/"), 200, article("x"), kPlainText},
    {"Organisme", req("GET", "/vie-etudiante/x/"), 200, organisme("x"), kPlainText},
    {"PageWithQuery", req("GET", "/a-propos/?x=1"), 200, pageText("/a-propos"), kHtml},
    {"PageWithEmptyQuery", req("GET", "/a-propos/?"), 200, pageText("/a-propos"), kHtml},
    {"ListingKeepsQuery", req("GET", "/v1/?pretty"), 200, listingIndented(), kJson},
    {"DecodedArticle", req("GET", "/actualite/caf%C3%A9/"), 200, article("café"), kPlainText},
    {"EscapedSlashKeepsTrailingSlash", req("GET", "/actualite/a%2Fb/"), 200, article("a%2Fb/"),
     kPlainText},
    {"LowerCaseEscapesKeepTrailingSlash", req("GET", "/actualite/caf%c3%a9/"), 200,
     article("caf%c3%a9/"), kPlainText},
    {"EscapedTrailingSlash", req("GET", "/a-propos%2F"), 404, kNotFound, kJson},
    {"Stylesheet", req("GET", "/static/general.css/"), 200,
     std::string(stylesheet("/static/general.css").body), kCss},
    {"EmptyStylesheet", req("GET", "/static/index.css/"), 200, "", kCss},
    {"UnknownStaysUnknown", req("GET", "/inconnu/"), 404, kNotFound, kJson},
    {"HeadPassesThrough", req("HEAD", "/a-propos/"), 405, "", "", true},
    {"OptionsPassesThrough", req("OPTIONS", "/a-propos/"), 204, "", "", true},
    {"PostPassesThrough", req("POST", "/actualite/x/"), 405, kMethodNotAllowed, kJson, true},
    {"AbsoluteForm", "GET http://localhost:8080/a-propos/ HTTP/1.1\r\nHost: localhost:8080\r\n\r\n",
     200, pageText("/a-propos"), kHtml},
    {"AbsoluteFormArticle",
     "GET http://localhost:8080/actualite/x/?y=1 HTTP/1.1\r\nHost: localhost:8080\r\n\r\n", 200,
     article("x"), kPlainText},
    {"AbsoluteFormKeepsEscapes",
     "GET http://localhost:8080/actualite/a%2Fb/ HTTP/1.1\r\nHost: localhost:8080\r\n\r\n", 200,
     article("a%2Fb/"), kPlainText},
    {"AbsoluteFormQuery", "GET http://localhost:8080/v1/?pretty HTTP/1.1\r\nHost: x\r\n\r\n", 200,
     listingIndented(), kJson},
    {"AbsoluteFormIpv6Authority", "GET http://[::1]:8080/a-propos/ HTTP/1.1\r\nHost: x\r\n\r\n",
     200, pageText("/a-propos"), kHtml},
};
// The trim happens once: // becomes / and finds the home page, while /// becomes // and finds
// nothing. /actualite/ becomes /actualite, the page, and does not count as an article with an
// empty value. An escaped final slash, as in /a-propos%2F, is not trimmed and matches no page. In
// absolute form the scheme and authority play no part in the lookup, so /actualite/x/?y=1 after
// them gives x. The trim leaves the query alone, which still reaches the listing as ?pretty.
INSTANTIATE_TEST_SUITE_P(TrailingSlash, Routes, testing::ValuesIn(kTrailingSlash), caseName);

// Every route answers GET alone: HEAD never reaches a handler, the other
// methods get 405 with the error body, OPTIONS 204; all with the one Allow.
class OtherMethods : public SiteTest, public testing::WithParamInterface<std::string> {};

// Sends one route eight requests, with a trace for each so that a failure names its method. The
// checks are not fatal, so one method that fails does not hide the others.
TEST_P(OtherMethods, AreRefused) {
    const std::string path = GetParam();
    {
        SCOPED_TRACE("HEAD");
        Reply r = exchange(req("HEAD", path));
        // A HEAD reply has no body, so the 405 comes without the JSON error and without a
        // Content-Type, which the empty last argument asks for.
        EXPECT_TRUE(replyIs(r, 405, "", ""));
        EXPECT_TRUE(allowsGetOnly(r));
    }
    // BREW is not a standard HTTP method; an unfamiliar name must get the same 405 as the familiar
    // ones.
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE", "TRACE", "BREW"}) {
        SCOPED_TRACE(method);
        Reply r = exchange(req(method, path));
        EXPECT_TRUE(replyIs(r, 405, kMethodNotAllowed, kJson));
        EXPECT_TRUE(allowsGetOnly(r));
    }
    {
        SCOPED_TRACE("OPTIONS");
        Reply r = exchange(req("OPTIONS", path));
        EXPECT_TRUE(replyIs(r, 204, "", ""));
        EXPECT_TRUE(allowsGetOnly(r));
        // HTTP forbids a Content-Length on a 204, even one of 0.
        EXPECT_EQ(r.count("Content-Length"), 0u);
    }
}

// Every route of the site, a placeholder's with a value.
std::vector<std::string> everyRoute() {
    std::vector<std::string> paths;
    for (const Route& r : routes()) {
        // A colon starts the parameter. A path such as /actualite/:p is cut to /actualite/ and
        // gets an x, giving /actualite/x; without a colon find gives npos, and substr(0, npos)
        // keeps the path whole.
        const std::size_t param = r.path.find(':');
        paths.push_back(std::string(r.path.substr(0, param)) + (param == r.path.npos ? "" : "x"));
    }
    return paths;
}

// The list comes from routes(), so a route added there is tested without a change here.
INSTANTIATE_TEST_SUITE_P(EveryRoute, OtherMethods, testing::ValuesIn(everyRoute()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             // /a-propos becomes _a_propos and the test Path_a_propos, since
                             // GoogleTest accepts letters, digits and underscores. Two routes that
                             // differ in punctuation alone would get the same name, which it
                             // refuses. The cast is needed because isalnum is undefined for a
                             // negative char, which a byte above 0x7f can be.
                             for (char ch : info.param) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return "Path" + name;
                         });

}  // namespace
}  // namespace site
