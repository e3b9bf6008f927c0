// The website server: start-up, the route table, the page renderer and the
// handlers.
#pragma once

#include <any>
#include <memory>
#include <string_view>

#include "ruelle/embed/file_set.hpp"
#include "ruelle/tmpl/template_set.hpp"
#include "ruelle/web/web_app.hpp"

// Builds the server and serves on port 8080. Never returns: exit status 2
// when the templates do not parse, 1 once serving has failed.
[[noreturn]] void Execute();

// What Execute builds before it serves, in order: the template set parsed
// from embedFS, the Template installed as the page renderer, the
// trailing-slash trim, the routes (the route table in server.cpp says how
// a path reaches them). The error is the template engine's when the set
// does not parse.
ruelle::Error setUpSite(ruelle::web::WebApp& app);

// The page renderer: executes a named template of the parsed set.
struct Template final : ruelle::web::PageRenderer {
    explicit Template(std::shared_ptr<ruelle::tmpl::TemplateSet> set) : templates(std::move(set)) {}

    ruelle::Error Render(ruelle::tmpl::Writer& w, std::string_view name, const std::any* data,
                         ruelle::web::RequestContext& c) override;

    std::shared_ptr<ruelle::tmpl::TemplateSet> templates;
};

// The route listing's order: the first record's path sorts before the
// second's, byte by byte (unsigned), a prefix before the longer path.
bool routePathLess(const ruelle::web::RouteRecord* a, const ruelle::web::RouteRecord* b);

// The site content as the server reaches it; set by init() before main runs.
extern ruelle::embed::FS embedFS;
void init();

using ruelle::Error;
using ruelle::web::RequestContext;

Error handleV1(RequestContext& c);
Error handleStaticCSSGeneral(RequestContext& c);
Error handleStaticCSSIndex(RequestContext& c);
Error handleIndex(RequestContext& c);
Error handleAPropos(RequestContext& c);
Error handleActualite(RequestContext& c);
Error handleActualiteArticle(RequestContext& c);
Error handleVieEtudiante(RequestContext& c);
Error handleVieEtudianteOrganisme(RequestContext& c);
Error handleDocumentation(RequestContext& c);
Error handleFormulaires(RequestContext& c);
