// A page render on its own, and whole requests through the transport's
// request loop and WebApp::serve as a worker answers them, replies landing
// in a string.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "bench/site_app.hpp"
#include "public/public.hpp"
#include "ruelle/tmpl/template_set.hpp"

namespace {

void BM_RenderTemplate(benchmark::State& state) {
    auto set = ruelle::tmpl::TemplateSet::parseFS(public_::embedFS, "html/*.tmpl");
    if (!set.ok()) {
        state.SkipWithError(set.error.text().c_str());
        return;
    }
    std::string page;
    ruelle::tmpl::StringWriter w(page);
    for (auto _ : state) {
        // Clearing keeps the string's capacity, so later passes write into storage that has
        // already grown; without it the pages would pile up.
        page.clear();
        benchmark::DoNotOptimize(set.value->execute(w, "a-propos-html", nullptr));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// Built on the first call and then shared by every serve benchmark. The released pointer is never
// deleted, so the app outlives all connections made to it.
ruelle::web::WebApp& siteApp() {
    static auto* app = sitebench::makeSiteApp().release();
    return *app;
}

void BM_Serve(benchmark::State& state, std::string_view request) {
    sitebench::SiteConnection connection(siteApp());
    connection.feed(request);  // prepares the template
    for (auto _ : state) {
        benchmark::DoNotOptimize(connection.feed(request));
        benchmark::DoNotOptimize(connection.out().data());
    }
    // Counts reply bytes, not request bytes: out() holds only the last feed's replies, so its size
    // stands for one iteration.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * connection.out().size()));
}

constexpr std::string_view kAPropos = "GET /a-propos HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";

// One iteration answers sixteen requests, so the item count gives the rate per request while the
// reported time is per batch.
void BM_ServePipelined16(benchmark::State& state) {
    std::string batch;
    for (int i = 0; i < 16; ++i) batch += kAPropos;
    BM_Serve(state, batch);
    state.SetItemsProcessed(state.iterations() * 16);
}

}  // namespace

BENCHMARK(BM_RenderTemplate);
BENCHMARK_CAPTURE(BM_Serve, a_propos, kAPropos);
BENCHMARK_CAPTURE(BM_Serve, index, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
BENCHMARK_CAPTURE(BM_Serve, stylesheet, "GET /static/general.css HTTP/1.1\r\nHost: x\r\n\r\n");
BENCHMARK_CAPTURE(BM_Serve, placeholder, "GET /actualite/rentree HTTP/1.1\r\nHost: x\r\n\r\n");
BENCHMARK_CAPTURE(BM_Serve, route_list, "GET /v1 HTTP/1.1\r\nHost: x\r\n\r\n");
BENCHMARK_CAPTURE(BM_Serve, not_found, "GET /nope HTTP/1.1\r\nHost: x\r\n\r\n");
// The zero length says no body follows, so the request is complete at its blank line.
BENCHMARK_CAPTURE(BM_Serve, method_not_allowed,
                  "POST /a-propos HTTP/1.1\r\nHost: x\r\n"
                  "Content-Length: 0\r\n\r\n");
BENCHMARK_CAPTURE(BM_Serve, options, "OPTIONS /a-propos HTTP/1.1\r\nHost: x\r\n\r\n");
BENCHMARK(BM_ServePipelined16);
