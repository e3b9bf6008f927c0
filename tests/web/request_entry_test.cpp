// The request entry and the refusals that route lookup makes by itself,
// served to a small route table of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web_app_fixture.hpp"

namespace ruelle::web::testing {
namespace {

// Answers "<method> <route path>" so that a test sees which route ran.
RouteHandler echoRoute(std::string method) {
    return [method](RequestContext& c) {
        return c.text(200, method + " " + std::string(c.routePath()));
    };
}

class RequestEntryTest : public WebAppTest {
protected:
    RequestEntryTest() {
        route("GET", "/a-propos", echoRoute("GET"));
        route("GET", "/actualite", echoRoute("GET"));
        route("GET", "/actualite/:article", [](RequestContext& c) {
            return c.text(200, "article=" + std::string(c.param("article")));
        });
        // Registered out of the order in which Allow lists them.
        for (const char* m : {"PURGE", "PUT", "POST", "GET", "DELETE"})
            route(m, "/multi", echoRoute(m));
        route("POST", "/envoi/:id", echoRoute("POST"));
        route("GET", "/fiche/:id/edition", echoRoute("GET"));
    }
};

struct EntryCase {
    std::string method;
    std::string target;
    int status;
    std::string statusLine;
    std::string body;
    std::string allow;        // empty: no Allow header
    std::string contentType;  // empty: no Content-Type header
};

TEST_F(RequestEntryTest, AnswersEachRequestWithItsRouteOrARefusal) {
    const std::string text = "text/plain; charset=UTF-8";
    const std::string json(kJson);
    const std::string nf(kNotFoundBody);
    const std::string mna(kMethodNotAllowedBody);
    const std::string multiAllow = "OPTIONS, DELETE, GET, POST, PUT, PURGE";
    const std::vector<EntryCase> cases = {
        {"GET", "/a-propos", 200, "HTTP/1.1 200 OK", "GET /a-propos", "", text},
        {"GET", "/actualite/x", 200, "HTTP/1.1 200 OK", "article=x", "", text},
        {"GET", "/actualite/x/y", 200, "HTTP/1.1 200 OK", "article=x/y", "", text},
        // A parameter is tried only when some of the path is left.
        {"GET", "/actualite/", 404, "HTTP/1.1 404 Not Found", nf, "", json},
        {"GET", "/A-PROPOS", 404, "HTTP/1.1 404 Not Found", nf, "", json},
        {"GET", "/inconnu", 404, "HTTP/1.1 404 Not Found", nf, "", json},
        {"POST", "/a-propos", 405, "HTTP/1.1 405 Method Not Allowed", mna, "OPTIONS, GET", json},
        {"get", "/a-propos", 405, "HTTP/1.1 405 Method Not Allowed", mna, "OPTIONS, GET", json},
        {"DELETE", "/actualite/x", 405, "HTTP/1.1 405 Method Not Allowed", mna, "OPTIONS, GET",
         json},
        {"HEAD", "/a-propos", 405, "HTTP/1.1 405 Method Not Allowed", "", "OPTIONS, GET", ""},
        {"OPTIONS", "/a-propos", 204, "HTTP/1.1 204 No Content", "", "OPTIONS, GET", ""},
        {"OPTIONS", "/actualite/x", 204, "HTTP/1.1 204 No Content", "", "OPTIONS, GET", ""},
        {"OPTIONS", "/inconnu", 404, "HTTP/1.1 404 Not Found", nf, "", json},
        {"HEAD", "/inconnu", 404, "HTTP/1.1 404 Not Found", "", "", ""},
        {"PURGE", "/multi", 200, "HTTP/1.1 200 OK", "PURGE /multi", "", text},
        {"purge", "/multi", 405, "HTTP/1.1 405 Method Not Allowed", mna, multiAllow, json},
        {"PATCH", "/multi", 405, "HTTP/1.1 405 Method Not Allowed", mna, multiAllow, json},
        {"OPTIONS", "/multi", 204, "HTTP/1.1 204 No Content", "", multiAllow, ""},
    };
    for (const EntryCase& t : cases) {
        SCOPED_TRACE(t.method + " " + t.target);
        const Reply r = serve(t.method, t.target);
        EXPECT_EQ(r.status, t.status);
        EXPECT_EQ(r.statusLine, t.statusLine);
        EXPECT_EQ(r.body, t.body);
        EXPECT_EQ(r.count("Allow"), t.allow.empty() ? 0u : 1u);
        EXPECT_EQ(r.header("Allow"), wire::noneIfEmpty(t.allow));
        EXPECT_EQ(r.count("Content-Type"), t.contentType.empty() ? 0u : 1u);
        EXPECT_EQ(r.header("Content-Type"), wire::noneIfEmpty(t.contentType));
        EXPECT_EQ(r.count("Date"), 1u);
        if (t.status == 204) {
            EXPECT_FALSE(r.has("Content-Length"));
        }
    }
}

TEST_F(RequestEntryTest, NotFoundBodyIsTwentyFourBytes) {
    const Reply r = serve("GET", "/inconnu");
    EXPECT_EQ(r.header("Content-Length"), "24");
    EXPECT_EQ(r.body.size(), 24u);
}

TEST(AllowTextTest, RegisteredOptionsHandlerIsNotListedTwice) {
    LogPipe log;
    WebApp app(log.writeEnd());
    app.add(
        "OPTIONS", "/p", [](RequestContext& c) { return c.text(200, "mine"); }, "t");
    app.add(
        "GET", "/p", [](RequestContext& c) { return c.text(200, "get"); }, "t");

    const Reply refused = serve(app, "POST", "/p");
    EXPECT_EQ(refused.status, 405);
    EXPECT_EQ(refused.header("Allow"), "OPTIONS, GET");
    // An OPTIONS handler of the route's own answers instead of the 204.
    const Reply options = serve(app, "OPTIONS", "/p");
    EXPECT_EQ(options.status, 200);
    EXPECT_EQ(options.body, "mine");
    EXPECT_FALSE(options.has("Allow"));
    EXPECT_EQ(log.drain(), "");
}

// Looks at the context once the chain has run: what the handler that ran
// was given.
class ParamProbe final : public PreRoutingStep {
public:
    struct Seen {
        std::vector<std::string> slots;
        std::string id, article;
    };
    explicit ParamProbe(Seen& seen) : seen_(seen) {}
    Error handle(RequestContext& c, Next next) override {
        Error e = next(c);
        seen_.slots.assign(c.paramSlots().begin(), c.paramSlots().end());
        seen_.id = c.param("id");
        seen_.article = c.param("article");
        return e;
    }

private:
    Seen& seen_;
};

TEST_F(RequestEntryTest, RefusalsLeaveNoParameterValues) {
    ParamProbe::Seen seen;
    app_.pre(std::make_unique<ParamProbe>(seen));

    struct Case {
        std::string method, target;
        int status;
        std::string id, article;  // what the handler that ran could see
    };
    // Interleaved so that a refusal follows a match that filled the slot in
    // the same pooled context.
    const std::vector<Case> cases = {
        {"GET", "/actualite/x", 200, "", "x"},
        // Through ":id", then nothing matches "/autre".
        {"GET", "/fiche/x/autre", 404, "", ""},
        {"GET", "/actualite/y", 200, "", "y"},
        // "/envoi/:id" matches the path with id = x, but only for POST.
        {"GET", "/envoi/x", 405, "", ""},
        {"POST", "/envoi/x", 200, "x", ""},
        {"OPTIONS", "/envoi/x", 204, "", ""},
        {"HEAD", "/actualite/x", 405, "", ""},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.method + " " + t.target);
        EXPECT_EQ(serve(t.method, t.target).status, t.status);
        EXPECT_EQ(seen.id, t.id);
        EXPECT_EQ(seen.article, t.article);
        ASSERT_EQ(seen.slots.size(), 1u) << "one slot: the table's routes have one parameter";
        EXPECT_EQ(seen.slots[0], t.id + t.article);
    }
}

TEST(ParamByNameTest, FirstEqualNameWinsAndUnknownNamesAreEmpty) {
    LogPipe log;
    WebApp app(log.writeEnd());
    const RouteHandler show = [](RequestContext& c) {
        std::string t;
        for (std::string_view name : {"a", "b", "c", "A", ""}) t.append(c.param(name)).append("|");
        return c.text(200, t);
    };
    app.add("GET", "/deux/:a/:b", show, "t");
    app.add("GET", "/double/:a/:a", show, "t");
    app.add("GET", "/litteral", show, "t");

    EXPECT_EQ(serve(app, "GET", "/deux/x/y/z").body, "x|y/z||||");
    EXPECT_EQ(serve(app, "GET", "/double/x/y").body, "x|||||");
    EXPECT_EQ(serve(app, "GET", "/litteral").body, "|||||");
    EXPECT_EQ(log.drain(), "");
}

}  // namespace
}  // namespace ruelle::web::testing
