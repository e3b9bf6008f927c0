#include "server.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "public/public.hpp"
#include "ruelle/base/panic.hpp"
#include "ruelle/web/trailing_slash_trim.hpp"

using ruelle::web::RouteRecord;
using ruelle::web::WebApp;

ruelle::embed::FS embedFS;

void init() { embedFS = public_::embedFS; }

namespace {
// The content package's set is constant-initialised, so it is complete
// before this runs, whatever the order of the program's initialisers.
const bool initialised = (init(), true);
}  // namespace

[[noreturn]] void Execute() {
    // Made once and never released: request tasks use it until the end.
    auto* app = new WebApp();
    if (Error e = setUpSite(*app)) ruelle::panic(e.text());
    Error failure = app->start(":8080");
    app->logger().fatal(failure.text());
}

Error setUpSite(WebApp& app) {
    auto templates = ruelle::tmpl::TemplateSet::parseFS(embedFS, "html/*.tmpl");
    if (!templates.ok()) return templates.error;
    app.setRenderer(std::make_shared<Template>(templates.value));
    app.pre(std::make_unique<ruelle::web::TrailingSlashTrim>());

    // The route table. A ":name" segment is a parameter; one that ends its
    // route, as both of these do, takes the whole rest of the path, slashes
    // included, and only when that rest is not empty: "/actualite/a/b" is the
    // article "a/b", and "/actualite/" loses its slash to the trim and is the
    // page "/actualite". Lookup tries literal segments before parameters, so
    // the order below decides no match (the listing sorts by path). The
    // listing names each route "main." and its handler: "main.handleV1".
#define ROUTE_GET(path, handler) app.add("GET", (path), (handler), "main." #handler)
    ROUTE_GET("/v1", handleV1);
    ROUTE_GET("/static/general.css", handleStaticCSSGeneral);
    ROUTE_GET("/static/index.css", handleStaticCSSIndex);
    ROUTE_GET("/", handleIndex);
    ROUTE_GET("/a-propos", handleAPropos);
    ROUTE_GET("/actualite", handleActualite);
    ROUTE_GET("/actualite/:article", handleActualiteArticle);
    ROUTE_GET("/vie-etudiante", handleVieEtudiante);
    ROUTE_GET("/vie-etudiante/:organisme", handleVieEtudianteOrganisme);
    ROUTE_GET("/documentation", handleDocumentation);
    ROUTE_GET("/formulaires", handleFormulaires);
#undef ROUTE_GET
    return {};
}

Error Template::Render(ruelle::tmpl::Writer& w, std::string_view name, const std::any* data,
                       RequestContext&) {
    return templates->execute(w, name, data);
}

// Pages.

Error handleIndex(RequestContext& c) { return c.render(200, "index-html", nullptr); }
Error handleAPropos(RequestContext& c) { return c.render(200, "a-propos-html", nullptr); }
Error handleActualite(RequestContext& c) { return c.render(200, "actualite-html", nullptr); }
Error handleVieEtudiante(RequestContext& c) { return c.render(200, "vie-etudiante-html", nullptr); }
Error handleDocumentation(RequestContext& c) {
    return c.render(200, "documentation-html", nullptr);
}
Error handleFormulaires(RequestContext& c) { return c.render(200, "formulaires-html", nullptr); }

// Placeholders: the value goes in as it is, bytes unchanged.

namespace {
Error placeholder(RequestContext& c, std::string_view prefix, std::string_view param) {
    thread_local std::string text;
    text.assign(prefix);
    text += c.param(param);
    return c.text(200, text);
}
}  // namespace

Error handleActualiteArticle(RequestContext& c) { return placeholder(c, "Article: ", "article"); }
Error handleVieEtudianteOrganisme(RequestContext& c) {
    return placeholder(c, "Organisme: ", "organisme");
}

// Stylesheets: read from the file set on every request. Both paths name
// files of the set, so the read cannot fail; its bytes are sent as they are.

Error handleStaticCSSGeneral(RequestContext& c) {
    return c.bytes(200, "text/css", embedFS.readFile("css/general.css").value);
}

Error handleStaticCSSIndex(RequestContext& c) {
    return c.bytes(200, "text/css", embedFS.readFile("css/index.css").value);
}

// The route listing.

bool routePathLess(const RouteRecord* a, const RouteRecord* b) {
    const std::string& x = a->Path;
    const std::string& y = b->Path;
    std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto p = static_cast<unsigned char>(x[i]);
        auto q = static_cast<unsigned char>(y[i]);
        if (p != q) return p < q;
    }
    return x.size() < y.size();
}

Error handleV1(RequestContext& c) {
    const auto& records = c.app().records();
    std::vector<const RouteRecord*> routes;
    routes.reserve(records.size());
    for (const auto& [key, record] : records) routes.push_back(&record);
    std::sort(routes.begin(), routes.end(), routePathLess);
    return c.json(200, routes);
}
