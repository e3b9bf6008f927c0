// Route lookup over the site's eleven routes.
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "ruelle/web/router.hpp"

namespace {

using ruelle::web::RouteOutcome;
using ruelle::web::Router;

// Built on the first call and kept for the life of the process, so registering routes stays out of
// the timed loops.
const Router& siteRouter() {
    static const Router* router = [] {
        auto* r = new Router;
        const char* paths[] = {"/v1",
                               "/static/general.css",
                               "/static/index.css",
                               "/",
                               "/a-propos",
                               "/actualite",
                               "/actualite/:article",
                               "/vie-etudiante",
                               "/vie-etudiante/:organisme",
                               "/documentation",
                               "/formulaires"};
        ruelle::web::HandlerId id = 0;
        // Ids follow the order of the array, starting at 0: "/" gets 3 and "/a-propos" gets 4.
        for (const char* p : paths) r->add("GET", p, id++);
        return r;
    }();
    return *router;
}

void lookUp(benchmark::State& state, std::string_view method, std::string_view path) {
    const Router& router = siteRouter();
    // Sized for the route with the most parameters and allocated once, so the same storage serves
    // every lookup and its allocation is not timed.
    std::vector<std::string_view> values(router.maxParams());
    for (auto _ : state) {
        RouteOutcome o = router.find(method, path, values);
        benchmark::DoNotOptimize(o);
    }
}

}  // namespace

BENCHMARK_CAPTURE(lookUp, root, "GET", "/");
BENCHMARK_CAPTURE(lookUp, a_propos, "GET", "/a-propos");
BENCHMARK_CAPTURE(lookUp, vie_etudiante, "GET", "/vie-etudiante");
BENCHMARK_CAPTURE(lookUp, stylesheet, "GET", "/static/general.css");
// Matches no fixed path, only "/actualite/:article", with the last segment as the parameter.
BENCHMARK_CAPTURE(lookUp, article_param, "GET", "/actualite/assemblee-generale-2026");
BENCHMARK_CAPTURE(lookUp, not_found, "GET", "/nope");
// Shares "/static/" with two registered stylesheets but equals neither, so the miss comes later in
// the path than for "/nope".
BENCHMARK_CAPTURE(lookUp, not_found_deep, "GET", "/static/other.css");
// The path is registered, but only for GET, so the lookup fails on the method alone.
BENCHMARK_CAPTURE(lookUp, method_not_allowed, "POST", "/a-propos");
