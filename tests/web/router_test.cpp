/*
 * Builds small route tables and checks what a lookup in them gives: a match with its handler and
 * parameter values, a refusal that names the allowed methods, or nothing found. The larger tables
 * go through shared helpers that fill a router, run every case and repeat the run with the routes
 * reversed. The other tests build their own router to look at one rule, such as replacing a
 * handler or rejecting a path. A lookup writes parameter values into slots that the caller
 * supplies, so a caller needs router.maxParams() of them, and none will do when no route has a
 * parameter.
 */
#include "ruelle/web/router.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruelle::web {
namespace {

using Kind = RouteOutcome::Kind;

// Holds views, not strings, so a table must be written with literals or other text that outlives
// it.
struct Route {
    std::string_view method;
    std::string_view path;
    HandlerId handler;
};

struct Param {
    std::string_view name;
    std::string_view value;
};

// The trailing defaults let a NotFound case stop after its kind. For MethodNotAllowed the handler
// is only a filler 0 that lets the later fields be given by position; expectLookups does not
// compare it.
struct LookupCase {
    std::string_view method;
    std::string_view path;
    Kind kind;
    HandlerId handler = 0;         // Matched
    std::string_view routePath{};  // Matched, MethodNotAllowed
    std::vector<Param> params{};   // Matched
    std::string_view allow{};      // MethodNotAllowed
};

// Comparing names instead of enum values makes a failed check print "Matched" or "NotFound" rather
// than a bare value.
std::string_view kindName(Kind kind) {
    switch (kind) {
        case Kind::Matched:
            return "Matched";
        case Kind::MethodNotAllowed:
            return "MethodNotAllowed";
        case Kind::NotFound:
            return "NotFound";
    }
    // Reached only by a value outside the three enumerators. The switch has no default, so that a
    // compiler can warn when a new kind is not handled.
    return "?";
}

// Registers in the order of the list, which is what lets expectLookupsInBothOrders change the
// order by reversing the list.
void fillRouter(Router& router, const std::vector<Route>& routes) {
    for (const Route& route : routes) router.add(route.method, route.path, route.handler);
}

// Looks every case up with slots pre-filled with junk, so that a value left
// behind by a refused alternative shows.
void expectLookups(const Router& router, const std::vector<LookupCase>& cases) {
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " \"" + std::string(c.path) + "\"");
        // One slot more than the largest route needs, so that the check also covers a slot that no
        // route can fill. For a table with one parameter that makes two slots, and find has to
        // overwrite the junk in both.
        std::vector<std::string_view> values(router.maxParams() + 1, "junk");
        const RouteOutcome out = router.find(c.method, c.path, values);

        EXPECT_EQ(kindName(out.kind), kindName(c.kind));
        // The remaining fields depend on the kind, so comparing them after a wrong kind would only
        // add noise.
        if (out.kind != c.kind) continue;
        // A refusal for the method still names the route it found; only NotFound has no route path
        // to compare.
        if (c.kind != Kind::NotFound) {
            EXPECT_EQ(out.routePath, c.routePath);
        }
        if (c.kind == Kind::MethodNotAllowed) {
            EXPECT_EQ(out.allow, c.allow);
        }
        // A refused lookup may have filled slots on its way through the table, for instance ":x"
        // in "/a/:x/d" when the path is "/a/b/e". It has to leave all of them empty.
        if (c.kind != Kind::Matched) {
            for (std::string_view value : values) EXPECT_TRUE(value.empty()) << value;
            continue;
        }

        EXPECT_EQ(out.handler, c.handler);
        EXPECT_EQ(out.paramNames.size(), c.params.size());
        // The loop below indexes both lists with the same counter, so unequal lengths must stop
        // here.
        if (out.paramNames.size() != c.params.size()) continue;
        for (std::size_t i = 0; i < c.params.size(); ++i) {
            EXPECT_EQ(out.paramNames[i], c.params[i].name);
            // An empty value, like ":x" for "/a//d", is let off the pointer check that follows,
            // because an empty view need not point into the path.
            EXPECT_EQ(values[i], c.params[i].value);
            // A value is a view into the looked-up path, not a copy.
            EXPECT_TRUE(values[i].empty() ||
                        (values[i].data() >= c.path.data() &&
                         values[i].data() + values[i].size() <= c.path.data() + c.path.size()));
        }
        for (std::size_t i = c.params.size(); i < values.size(); ++i) {
            EXPECT_TRUE(values[i].empty()) << "slot " << i << ": " << values[i];
        }
    }
}

// Lookups must not depend on the order of registration, so each table runs
// against the routes as listed and reversed.
void expectLookupsInBothOrders(std::vector<Route> routes, const std::vector<LookupCase>& cases) {
    // Each pass starts with a new router, and every handler id travels with its route, so the same
    // expectations hold for both orders. The list is taken by value because it is reversed here,
    // while the callers' tables are const.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "routes as listed" : "routes reversed");
        Router router;
        fillRouter(router, routes);
        expectLookups(router, cases);
        std::reverse(routes.begin(), routes.end());
    }
}

// The site's route table; each handler id is the route's position.
// clang-format off
const std::vector<Route> kSiteRoutes = {
    {"GET", "/v1", 0},
    {"GET", "/static/general.css", 1},
    {"GET", "/static/index.css", 2},
    {"GET", "/", 3},
    {"GET", "/a-propos", 4},
    {"GET", "/actualite", 5},
    {"GET", "/actualite/:article", 6},
    {"GET", "/vie-etudiante", 7},
    {"GET", "/vie-etudiante/:organisme", 8},
    {"GET", "/documentation", 9},
    {"GET", "/formulaires", 10},
};
// clang-format on

TEST(RouterSiteTable, LooksUpEveryKindOfRequest) {
    // One text serves all the refusals, because every route of the site is registered for GET
    // alone.
    constexpr std::string_view kAllow = "OPTIONS, GET";
    // clang-format off
    const std::vector<LookupCase> cases = {
        // Each route under its own path.
        {"GET", "/v1", Kind::Matched, 0, "/v1"},
        {"GET", "/static/general.css", Kind::Matched, 1, "/static/general.css"},
        {"GET", "/static/index.css", Kind::Matched, 2, "/static/index.css"},
        {"GET", "/", Kind::Matched, 3, "/"},
        {"GET", "/a-propos", Kind::Matched, 4, "/a-propos"},
        {"GET", "/actualite", Kind::Matched, 5, "/actualite"},
        {"GET", "/vie-etudiante", Kind::Matched, 7, "/vie-etudiante"},
        {"GET", "/documentation", Kind::Matched, 9, "/documentation"},
        {"GET", "/formulaires", Kind::Matched, 10, "/formulaires"},

        // A final parameter takes the whole, non-empty rest as it stands.
        {"GET", "/actualite/x", Kind::Matched, 6, "/actualite/:article", {{"article", "x"}}},
        {"GET", "/actualite/x/y", Kind::Matched, 6, "/actualite/:article", {{"article", "x/y"}}},
        {"GET", "/actualite//x", Kind::Matched, 6, "/actualite/:article", {{"article", "/x"}}},
        {"GET", "/actualite/caf\xC3\xA9", Kind::Matched, 6, "/actualite/:article",
         {{"article", "caf\xC3\xA9"}}},
        {"GET", "/actualite/caf%c3%a9", Kind::Matched, 6, "/actualite/:article",
         {{"article", "caf%c3%a9"}}},
        {"GET", "/actualite/a%2Fb", Kind::Matched, 6, "/actualite/:article",
         {{"article", "a%2Fb"}}},
        {"GET", "/vie-etudiante/bde", Kind::Matched, 8, "/vie-etudiante/:organisme",
         {{"organisme", "bde"}}},
        {"GET", "/actualite/", Kind::NotFound},
        {"GET", "/vie-etudiante/", Kind::NotFound},

        // Literal bytes compare exactly: case and escapes count.
        {"GET", "/A-PROPOS", Kind::NotFound},
        {"GET", "/a%2Dpropos", Kind::NotFound},
        {"GET", "/Actualite/x", Kind::NotFound},
        {"GET", "/%61ctualite/x", Kind::NotFound},
        {"GET", "/V1", Kind::NotFound},
        {"GET", "/static/General.css", Kind::NotFound},

        // Prefixes and extensions of literal routes are not those routes.
        {"GET", "/static", Kind::NotFound},
        {"GET", "/static/", Kind::NotFound},
        {"GET", "/static/general.cs", Kind::NotFound},
        {"GET", "/static/general.css/", Kind::NotFound},
        {"GET", "/static/other.css", Kind::NotFound},
        {"GET", "/static/index.js", Kind::NotFound},
        {"GET", "/js/index.js", Kind::NotFound},
        {"GET", "/v1/", Kind::NotFound},
        {"GET", "/v1/x", Kind::NotFound},
        {"GET", "/actualit", Kind::NotFound},
        {"GET", "/actualitex", Kind::NotFound},
        {"GET", "/a-propos/", Kind::NotFound},
        {"GET", "/a-propos/static/general.css", Kind::NotFound},
        {"GET", "/documentation/x", Kind::NotFound},
        {"GET", "/inconnu", Kind::NotFound},
        {"GET", "", Kind::NotFound},
        {"GET", "a-propos", Kind::NotFound},

        // A known path with another method, compared exactly.
        {"HEAD", "/a-propos", Kind::MethodNotAllowed, 0, "/a-propos", {}, kAllow},
        {"POST", "/a-propos", Kind::MethodNotAllowed, 0, "/a-propos", {}, kAllow},
        {"DELETE", "/v1", Kind::MethodNotAllowed, 0, "/v1", {}, kAllow},
        {"get", "/a-propos", Kind::MethodNotAllowed, 0, "/a-propos", {}, kAllow},
        {"OPTIONS", "/a-propos", Kind::MethodNotAllowed, 0, "/a-propos", {}, kAllow},
        {"OPTIONS", "/actualite/x", Kind::MethodNotAllowed, 0, "/actualite/:article", {}, kAllow},
        {"POST", "/actualite/x/y", Kind::MethodNotAllowed, 0, "/actualite/:article", {}, kAllow},
        {"HEAD", "/", Kind::MethodNotAllowed, 0, "/", {}, kAllow},

        // An unknown path stays unknown whatever the method.
        {"OPTIONS", "/inconnu", Kind::NotFound},
        {"HEAD", "/inconnu", Kind::NotFound},
        {"POST", "/actualite/", Kind::NotFound},
    };
    // clang-format on
    expectLookupsInBothOrders(kSiteRoutes, cases);
}

// The count is the largest number in any single route, not a total: two routes of the table have a
// parameter, yet one slot is enough.
TEST(RouterSiteTable, HasOneParameterSlot) {
    Router router;
    fillRouter(router, kSiteRoutes);
    EXPECT_EQ(router.maxParams(), 1u);
}

// Routes grouped by the behaviour they exercise; each group has its own
// first segment so that the groups do not interfere.
// clang-format off
const std::vector<Route> kRichRoutes = {
    // Going back from a literal into a parameter.
    {"GET", "/a/b/c", 1},
    {"GET", "/a/:x/d", 2},
    // Literal, then parameter (one segment), then catch-all.
    {"GET", "/f/new", 3},
    {"GET", "/f/:id/edit", 4},
    {"GET", "/f/*", 5},
    // The best match lacks the method; a later alternative has it.
    {"GET", "/y/x", 6},
    {"POST", "/y/:p", 7},
    // One parameter node that ends a route and has children.
    {"GET", "/m/:x", 8},
    {"GET", "/m/:x/b", 9},
    // Two parameters.
    {"GET", "/u/:user/posts/:post", 10},
    // A catch-all straight after literal bytes, next to a literal route.
    {"GET", "/s", 11},
    {"GET", "/s*", 12},
    // A deeper alternative fills a second slot, then gives way to a route
    // with one parameter: the second slot must be empty again.
    {"GET", "/g/:a/:b/z", 13},
    {"GET", "/g/*", 14},
    {"POST", "/h/:a/*", 15},
    {"GET", "/h/:a", 16},
};
// clang-format on

TEST(RouterRichTable, TriesAlternativesInOrderAndGoesBack) {
    // clang-format off
    const std::vector<LookupCase> cases = {
        {"GET", "/a/b/c", Kind::Matched, 1, "/a/b/c"},
        {"GET", "/a/b/d", Kind::Matched, 2, "/a/:x/d", {{"x", "b"}}},
        {"GET", "/a/zz/d", Kind::Matched, 2, "/a/:x/d", {{"x", "zz"}}},
        {"GET", "/a//d", Kind::Matched, 2, "/a/:x/d", {{"x", ""}}},
        {"GET", "/a/b/e", Kind::NotFound},
        {"GET", "/a/b", Kind::NotFound},
        {"GET", "/a/", Kind::NotFound},

        {"GET", "/f/new", Kind::Matched, 3, "/f/new"},
        {"GET", "/f/old/edit", Kind::Matched, 4, "/f/:id/edit", {{"id", "old"}}},
        {"GET", "/f/new/edit", Kind::Matched, 4, "/f/:id/edit", {{"id", "new"}}},
        {"GET", "/f/old", Kind::Matched, 5, "/f/*", {{"*", "old"}}},
        {"GET", "/f/new/x", Kind::Matched, 5, "/f/*", {{"*", "new/x"}}},
        {"GET", "/f/old/edit/", Kind::Matched, 5, "/f/*", {{"*", "old/edit/"}}},
        {"GET", "/f/", Kind::Matched, 5, "/f/*", {{"*", ""}}},
        {"GET", "/f", Kind::NotFound},

        {"GET", "/y/x", Kind::Matched, 6, "/y/x"},
        {"POST", "/y/x", Kind::Matched, 7, "/y/:p", {{"p", "x"}}},
        {"POST", "/y/z/w", Kind::Matched, 7, "/y/:p", {{"p", "z/w"}}},
        {"PUT", "/y/x", Kind::MethodNotAllowed, 0, "/y/x", {}, "OPTIONS, GET"},
        {"GET", "/y/z", Kind::MethodNotAllowed, 0, "/y/:p", {}, "OPTIONS, POST"},

        {"GET", "/m/v", Kind::Matched, 8, "/m/:x", {{"x", "v"}}},
        {"GET", "/m/v/b", Kind::Matched, 9, "/m/:x/b", {{"x", "v"}}},
        {"GET", "/m/v/c", Kind::Matched, 8, "/m/:x", {{"x", "v/c"}}},
        {"GET", "/m/v/b/c", Kind::Matched, 8, "/m/:x", {{"x", "v/b/c"}}},
        {"GET", "/m//b", Kind::Matched, 9, "/m/:x/b", {{"x", ""}}},
        {"GET", "/m/", Kind::NotFound},
        // Both forms reach a route end; the segment form's comes first.
        {"PUT", "/m/v/b", Kind::MethodNotAllowed, 0, "/m/:x/b", {}, "OPTIONS, GET"},

        {"GET", "/u/ann/posts/42", Kind::Matched, 10, "/u/:user/posts/:post",
         {{"user", "ann"}, {"post", "42"}}},
        {"GET", "/u/ann/posts/4/2", Kind::Matched, 10, "/u/:user/posts/:post",
         {{"user", "ann"}, {"post", "4/2"}}},
        {"GET", "/u/ann/posts/", Kind::NotFound},
        {"GET", "/u/ann/post/42", Kind::NotFound},
        {"GET", "/u/ann", Kind::NotFound},

        {"GET", "/s", Kind::Matched, 11, "/s"},
        {"GET", "/sx/y", Kind::Matched, 12, "/s*", {{"*", "x/y"}}},
        {"POST", "/s", Kind::MethodNotAllowed, 0, "/s", {}, "OPTIONS, GET"},

        {"GET", "/g/1/2/z", Kind::Matched, 13, "/g/:a/:b/z", {{"a", "1"}, {"b", "2"}}},
        {"GET", "/g/1/2/q", Kind::Matched, 14, "/g/*", {{"*", "1/2/q"}}},
        {"POST", "/h/1/rest", Kind::Matched, 15, "/h/:a/*", {{"a", "1"}, {"*", "rest"}}},
        {"GET", "/h/1/rest", Kind::Matched, 16, "/h/:a", {{"a", "1/rest"}}},
        {"GET", "/h/1/", Kind::Matched, 16, "/h/:a", {{"a", "1/"}}},
        {"PUT", "/h/1/rest", Kind::MethodNotAllowed, 0, "/h/:a/*", {}, "OPTIONS, POST"},

        {"GET", "/zzz", Kind::NotFound},
        {"GET", "/", Kind::NotFound},
    };
    // clang-format on
    expectLookupsInBothOrders(kRichRoutes, cases);
}

TEST(RouterRichTable, CountsTheLargestNumberOfParameters) {
    Router router;
    EXPECT_EQ(router.maxParams(), 0u);
    router.add("GET", "/a", 0);
    EXPECT_EQ(router.maxParams(), 0u);
    router.add("GET", "/b/:x/:y/*", 1);
    EXPECT_EQ(router.maxParams(), 3u);
    router.add("GET", "/c/:x", 2);
    EXPECT_EQ(router.maxParams(), 3u);

    // Exactly as many slots as maxParams reports, without the spare one that expectLookups adds.
    std::array<std::string_view, 3> values{};
    // The two named parameters stop at the next slash and take "1" and "2"; the catch-all takes
    // what is left, its slash included.
    const RouteOutcome out = router.find("GET", "/b/1/2/rest/of", values);
    ASSERT_EQ(kindName(out.kind), "Matched");
    EXPECT_EQ(out.paramNames.size(), 3u);
    EXPECT_EQ(values[0], "1");
    EXPECT_EQ(values[1], "2");
    EXPECT_EQ(values[2], "rest/of");
}

// Literal nodes split wherever a new route path leaves an old one; every
// order of registration must give the same tree as far as lookup can tell.
TEST(RouterLiteralSplits, AnyRegistrationOrderFindsEveryPath) {
    std::vector<std::string_view> paths = {"/abc", "/abd", "/ab", "/a", "/b", "/abcde"};
    // next_permutation steps through the orders that come after the current one and returns false
    // at the last, so only a sorted start visits all 720 orders of the six paths.
    std::sort(paths.begin(), paths.end());
    do {
        Router router;
        // The handler id is the position in the current order, so a path's id changes from one
        // round to the next and is compared with that same position below.
        for (std::size_t i = 0; i < paths.size(); ++i) router.add("GET", paths[i], i);
        std::string order;
        for (std::string_view p : paths) order.append(p).append(" ");
        SCOPED_TRACE("registered: " + order);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // No slots are passed, which find accepts here because none of these routes has a
            // parameter.
            const RouteOutcome out = router.find("GET", paths[i], {});
            ASSERT_EQ(kindName(out.kind), "Matched") << paths[i];
            EXPECT_EQ(out.handler, i);
            EXPECT_EQ(out.routePath, paths[i]);
        }
        // "/" is a beginning shared by all the paths, and "/abcd" lies between "/abc" and
        // "/abcde"; neither was registered, so stopping there must not count as a match. "/abx",
        // "/ac" and "/bc" leave a known path midway, and "/abcdef" runs past the longest one.
        for (std::string_view miss : {"/", "/abcd", "/abx", "/ac", "/bc", "", "/abcdef"}) {
            EXPECT_EQ(kindName(router.find("GET", miss, {}).kind), "NotFound") << miss;
        }
    } while (std::next_permutation(paths.begin(), paths.end()));
}

TEST(RouterRegistration, SameMethodAndPathReplacesTheHandler) {
    Router router;
    router.add("GET", "/r/:id", 1);
    router.add("GET", "/r/:id", 2);
    std::array<std::string_view, 1> values{};
    const RouteOutcome out = router.find("GET", "/r/7", values);
    ASSERT_EQ(kindName(out.kind), "Matched");
    // The later registration wins, and no error is raised for the repeat.
    EXPECT_EQ(out.handler, 2u);
    EXPECT_EQ(values[0], "7");
    // GET is listed once although it was registered twice.
    EXPECT_EQ(router.find("POST", "/r/7", values).allow, "OPTIONS, GET");
}

TEST(RouterRegistration, AllowTextFollowsEveryRegistration) {
    Router router;
    // Asks with a method that no route has, so the lookup is refused and carries the Allow text.
    // The result is copied into a string so that it does not depend on the router's storage while
    // more routes are added.
    const auto allowOf = [&](std::string_view path) {
        return std::string(router.find("UNREGISTERED", path, {}).allow);
    };
    router.add("POST", "/r", 1);
    EXPECT_EQ(allowOf("/r"), "OPTIONS, POST");
    router.add("GET", "/r", 2);
    router.add("PUT", "/r", 3);
    router.add("CUSTOM", "/r", 4);
    // GET was added after POST but is listed before it, and CUSTOM, which is not among the known
    // methods, goes last.
    EXPECT_EQ(allowOf("/r"), "OPTIONS, GET, POST, PUT, CUSTOM");
    // OPTIONS heads the text whether or not it is registered, so adding it changes nothing there.
    // What changes is the lookup: the method now matches and gives handler 5 instead of being
    // refused.
    router.add("OPTIONS", "/r", 5);
    EXPECT_EQ(allowOf("/r"), "OPTIONS, GET, POST, PUT, CUSTOM");
    EXPECT_EQ(router.find("OPTIONS", "/r", {}).handler, 5u);
    EXPECT_EQ(router.find("CUSTOM", "/r", {}).handler, 4u);
}

// Both routes have a parameter in the same place but under different names. The names must come
// from the route that matched, not from whichever was registered first: "/a/v" reports "x" and
// "/a/v/b" reports "y".
TEST(RouterRegistration, RoutesSharingAParameterKeepTheirOwnNames) {
    Router router;
    router.add("GET", "/a/:x", 1);
    router.add("GET", "/a/:y/b", 2);
    std::array<std::string_view, 1> values{};

    RouteOutcome out = router.find("GET", "/a/v", values);
    EXPECT_EQ(out.routePath, "/a/:x");
    ASSERT_EQ(out.paramNames.size(), 1u);
    EXPECT_EQ(out.paramNames[0], "x");

    out = router.find("GET", "/a/v/b", values);
    EXPECT_EQ(out.routePath, "/a/:y/b");
    ASSERT_EQ(out.paramNames.size(), 1u);
    EXPECT_EQ(out.paramNames[0], "y");
    EXPECT_EQ(values[0], "v");
}

// Two paths that differ only in a parameter's name share one route, so their methods are listed
// together in Allow. The later name applies to both: GET keeps handler 1 but now reports "/n/:y"
// and "y", although it was added with ":x".
TEST(RouterRegistration, SamePathUnderAnotherParameterNameIsOneRouteNamedByTheLater) {
    Router router;
    router.add("GET", "/n/:x", 1);
    router.add("POST", "/n/:y", 2);
    std::array<std::string_view, 1> values{};

    for (const auto& [method, handler] : {std::pair{"GET", 1u}, std::pair{"POST", 2u}}) {
        SCOPED_TRACE(method);
        const RouteOutcome out = router.find(method, "/n/v", values);
        ASSERT_EQ(kindName(out.kind), "Matched");
        EXPECT_EQ(out.handler, handler);
        EXPECT_EQ(out.routePath, "/n/:y");
        ASSERT_EQ(out.paramNames.size(), 1u);
        EXPECT_EQ(out.paramNames[0], "y");
    }
    EXPECT_EQ(router.find("PUT", "/n/v", values).allow, "OPTIONS, GET, POST");
}

TEST(RouterRegistration, RejectsMalformedRoutePaths) {
    // The first two paths have a parameter without a name, at the end and before another segment.
    // In the last two, something follows the catch-all, which has to end the path.
    for (std::string_view path : {"/a/:", "/a/:/b", "/a/*/b", "/*x"}) {
        // A new router for each path, so that nothing from one rejected registration can affect
        // the next.
        Router router;
        EXPECT_THROW(router.add("GET", path, 0), std::invalid_argument) << path;
    }
}

TEST(RouterLookup, RejectsTooFewValueSlots) {
    Router router;
    router.add("GET", "/a/:x", 0);
    // The table needs one slot and none is given. The lookup throws instead of writing past the
    // end or dropping the value.
    EXPECT_THROW(router.find("GET", "/a/v", {}), std::invalid_argument);
}

// The methods stand in the order given to allowText, which matters for the ones it does not know.
struct AllowCase {
    std::vector<std::string> methods;
    std::string_view allow;
};

// Known methods come out in alphabetical order whatever order they are given in, while the others
// keep theirs: "ZED" stays ahead of "ALPHA". Case counts, so "get" and "options" are treated as
// unknown methods and listed after GET, and "options" does not merge with the leading OPTIONS. An
// empty list still gives "OPTIONS".
TEST(RouterAllowText, PutsOptionsFirstThenKnownMethodsThenOthers) {
    // clang-format off
    const std::vector<AllowCase> cases = {
        {{}, "OPTIONS"},
        {{"OPTIONS"}, "OPTIONS"},
        {{"GET"}, "OPTIONS, GET"},
        {{"GET", "OPTIONS"}, "OPTIONS, GET"},
        {{"POST", "GET", "PUT", "CUSTOM"}, "OPTIONS, GET, POST, PUT, CUSTOM"},
        {{"REPORT", "TRACE", "PUT", "PROPFIND", "POST", "PATCH", "HEAD", "GET", "DELETE",
          "CONNECT"},
         "OPTIONS, CONNECT, DELETE, GET, HEAD, PATCH, POST, PROPFIND, PUT, TRACE, REPORT"},
        {{"ZED", "GET", "ALPHA"}, "OPTIONS, GET, ZED, ALPHA"},
        {{"get", "GET", "options"}, "OPTIONS, GET, get, options"},
    };
    // clang-format on
    for (const AllowCase& c : cases) {
        // Joins the methods into one line for the trace, so that a failure shows which list it
        // came from; for the empty list the trace is blank.
        std::string listed;
        for (const std::string& m : c.methods) listed += m + " ";
        SCOPED_TRACE(listed);
        EXPECT_EQ(Router::allowText(c.methods), c.allow);
    }
}

}  // namespace
}  // namespace ruelle::web
