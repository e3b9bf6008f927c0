// The trailing-slash trim in front of route lookup: what it leaves in the
// request, and which route then answers.
#include "ruelle/web/trailing_slash_trim.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "web_app_fixture.hpp"

namespace ruelle::web::testing {
namespace {

// Records the request as route lookup is about to see it.
class RequestProbe final : public PreRoutingStep {
public:
    struct Seen {
        std::string requestUri, decodedPath, routingPath, pathAsSent, queryAsSent;
    };
    explicit RequestProbe(Seen& seen) : seen_(seen) {}
    Error handle(RequestContext& c, Next next) override {
        const http::Request& r = c.request();
        seen_ = {r.requestUri, r.decodedPath, std::string(r.routingPath()),
                 std::string(r.pathAsSent()), std::string(r.queryAsSent())};
        return next(c);
    }

private:
    Seen& seen_;
};

RouteHandler page(std::string name) {
    return [name](RequestContext& c) { return c.text(200, name); };
}

class TrailingSlashTrimTest : public WebAppTest {
protected:
    TrailingSlashTrimTest() {
        app_.pre(std::make_unique<TrailingSlashTrim>());
        app_.pre(std::make_unique<RequestProbe>(seen));
        route("GET", "/", page("accueil"));
        route("GET", "/a-propos", page("a-propos"));
        route("GET", "/actualite", page("actualite"));
        route("GET", "/actualite/:article", [](RequestContext& c) {
            return c.text(200, "article=" + std::string(c.param("article")));
        });
        route("GET", "/v1", page("v1"));
    }
    RequestProbe::Seen seen;
};

struct TrimCase {
    std::string target;
    std::string requestUri;
    std::string decodedPath;
    std::string routingPath;
    std::string body;  // the route's answer, or the not-found body
};

TEST_F(TrailingSlashTrimTest, TakesOffOneSlashBeforeLookup) {
    const std::string nf(kNotFoundBody);
    const std::vector<TrimCase> cases = {
        {"/", "/", "/", "/", "accueil"},
        {"//", "/", "/", "/", "accueil"},
        {"///", "//", "//", "//", nf},
        {"/a-propos", "/a-propos", "/a-propos", "/a-propos", "a-propos"},
        {"/a-propos/", "/a-propos", "/a-propos", "/a-propos", "a-propos"},
        {"/a-propos//", "/a-propos/", "/a-propos/", "/a-propos/", nf},
        {"/actualite/", "/actualite", "/actualite", "/actualite", "actualite"},
        {"/actualite//", "/actualite/", "/actualite/", "/actualite/", nf},
        {"/actualite/x/", "/actualite/x", "/actualite/x", "/actualite/x", "article=x"},
        {"/a-propos/?", "/a-propos", "/a-propos", "/a-propos", "a-propos"},
        {"/a-propos/?x=1", "/a-propos?x=1", "/a-propos", "/a-propos", "a-propos"},
        {"/a-propos/?x=1/&y", "/a-propos?x=1/&y", "/a-propos", "/a-propos", "a-propos"},
        // Only the path counts: a query that ends in "/" changes nothing.
        {"/a-propos?x=1/", "/a-propos?x=1/", "/a-propos", "/a-propos", "a-propos"},
        {"/v1/?pretty", "/v1?pretty", "/v1", "/v1", "v1"},
        {"/?x", "/?x", "/", "/", "accueil"},
        {"/inconnu/", "/inconnu", "/inconnu", "/inconnu", nf},
        // The rewritten request URI holds the decoded path.
        {"/actualite/caf%C3%A9/", "/actualite/caf\xC3\xA9", "/actualite/caf\xC3\xA9",
         "/actualite/caf\xC3\xA9", "article=caf\xC3\xA9"},
        // Paths routed as sent keep their trailing "/" for lookup.
        {"/actualite/a%2Fb/", "/actualite/a/b", "/actualite/a/b", "/actualite/a%2Fb/",
         "article=a%2Fb/"},
        {"/actualite/caf%c3%a9/", "/actualite/caf\xC3\xA9", "/actualite/caf\xC3\xA9",
         "/actualite/caf%c3%a9/", "article=caf%c3%a9/"},
        {"/actualite/it's/", "/actualite/it's", "/actualite/it's", "/actualite/it's/",
         "article=it's/"},
        {"/a-propos%2F", "/a-propos", "/a-propos", "/a-propos%2F", nf},
        // Absolute form: the scheme and authority leave the request URI.
        {"http://h/a-propos/", "/a-propos", "/a-propos", "/a-propos", "a-propos"},
        {"http://h/a-propos/?x=1", "/a-propos?x=1", "/a-propos", "/a-propos", "a-propos"},
        {"http://h/", "http://h/", "/", "/", "accueil"},
        // An empty decoded path is left as it is.
        {"http://h", "http://h", "", "", nf},
        {"http://h?x=1", "http://h?x=1", "", "", nf},
    };
    for (const TrimCase& t : cases) {
        SCOPED_TRACE(t.target);
        const Reply r = serve("GET", t.target);
        EXPECT_EQ(seen.requestUri, t.requestUri);
        EXPECT_EQ(seen.decodedPath, t.decodedPath);
        EXPECT_EQ(seen.routingPath, t.routingPath);
        EXPECT_EQ(r.body, t.body);
        EXPECT_EQ(r.status, t.body == nf ? 404 : 200);
        EXPECT_FALSE(r.has("Location")) << "the trim never redirects";
    }
}

TEST_F(TrailingSlashTrimTest, LeavesThePathAndQueryAsSentAlone) {
    serve("GET", "/actualite/caf%C3%A9/?q=a%2Fb/");
    EXPECT_EQ(seen.pathAsSent, "/actualite/caf%C3%A9/");
    EXPECT_EQ(seen.queryAsSent, "q=a%2Fb/");
    EXPECT_EQ(seen.requestUri, "/actualite/caf\xC3\xA9?q=a%2Fb/");
}

TEST_F(TrailingSlashTrimTest, EveryMethodPassesThroughIt) {
    struct Case {
        std::string method, target;
        int status;
        std::string allow;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"HEAD", "/a-propos/", 405, "OPTIONS, GET", ""},
        {"OPTIONS", "/a-propos/", 204, "OPTIONS, GET", ""},
        {"POST", "/actualite/x/", 405, "OPTIONS, GET", std::string(kMethodNotAllowedBody)},
        {"DELETE", "/inconnu/", 404, "", std::string(kNotFoundBody)},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.method + " " + t.target);
        const Reply r = serve(t.method, t.target);
        EXPECT_EQ(seen.decodedPath, t.target.substr(0, t.target.size() - 1));
        EXPECT_EQ(r.status, t.status);
        EXPECT_EQ(r.header("Allow"), wire::noneIfEmpty(t.allow));
        EXPECT_EQ(r.body, t.body);
    }
}

}  // namespace
}  // namespace ruelle::web::testing
