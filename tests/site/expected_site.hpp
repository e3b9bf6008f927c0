// The site as a visitor receives it, in one table: the pages in the order of
// the navigation, the placeholders, the stylesheets, the route listing, and
// the files and templates the content is made of. Every test of the site
// takes its facts from here, and so does the browser test (tests/browser),
// through expected_site.json, which expected_site_json writes from this
// table at build time. A new page is one more row of kPages; the sizes of
// every page and of the listing move with it (a test that finds them off
// says what they are).
//
// What the table does not say is derived below, one way each: the routes
// in the listing's order, both listing bodies, the navigation and each
// page's text, spelled out with every blank of its indentation.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace site {

struct Page {
    std::string_view path;
    std::string_view handler;       // its name in the route listing
    std::string_view templateName;  // the template that renders it
    std::string_view file;          // that template's file in the content
    std::string_view link;          // the text of its link in the navigation
    std::string_view title;
    std::string_view heading;
    // A stylesheet that the page links after the general one; empty: none.
    std::string_view ownStylesheet;
    // Its size as served and its count of lines, which pin the text built
    // below.
    std::size_t bytes;
    std::size_t lines;
};

inline constexpr std::string_view kHomePath = "/";

inline constexpr Page kPages[] = {
    {kHomePath, "main.handleIndex", "index-html", "html/index.tmpl", "index", "QUOREL",
     "Union Étudiante du Collège Morvande-Telisse", "/static/index.css", 640, 27},
    {"/a-propos", "main.handleAPropos", "a-propos-html", "html/a-propos.tmpl", "À propos",
     "QUOREL | À propos", "À propos", "", 566, 26},
    {"/actualite", "main.handleActualite", "actualite-html", "html/actualite.tmpl", "Actualité",
     "QUOREL | Actualité", "Actualité", "", 568, 26},
    {"/vie-etudiante", "main.handleVieEtudiante", "vie-etudiante-html", "html/vie-etudiante.tmpl",
     "Vie étudiante", "QUOREL | Vie étudiante", "Vie étudiante", "", 576, 26},
    {"/documentation", "main.handleDocumentation", "documentation-html", "html/documentation.tmpl",
     "Documentation", "QUOREL | Documentation", "Documentation", "", 574, 26},
    {"/formulaires", "main.handleFormulaires", "formulaires-html", "html/formulaires.tmpl",
     "Formulaires", "QUOREL | Formulaires", "Formulaires", "", 570, 26},
};

// A route whose last segment is a parameter that takes the rest of the
// path: the reply is `text` and the value, as plain text.
struct Placeholder {
    std::string_view path;
    std::string_view handler;
    std::string_view text;
};

inline constexpr Placeholder kPlaceholders[] = {
    {"/actualite/:article", "main.handleActualiteArticle", "Article: "},
    {"/vie-etudiante/:organisme", "main.handleVieEtudianteOrganisme", "Organisme: "},
};

struct Stylesheet {
    std::string_view path;
    std::string_view handler;
    std::string_view file;  // served as it is stored
    std::string_view body;
};

inline constexpr Stylesheet kStylesheets[] = {
    {"/static/general.css", "main.handleStaticCSSGeneral", "css/general.css",
     "h1 {\n    text-align: center;\n}\n"},
    {"/static/index.css", "main.handleStaticCSSIndex", "css/index.css", ""},
};

// The stylesheet that every page links.
inline constexpr std::string_view kGeneralStylesheet = "/static/general.css";

// The route listing and the sizes of its two bodies, which pin the bodies
// built below.
inline constexpr std::string_view kListingPath = "/v1";
inline constexpr std::string_view kListingHandler = "main.handleV1";
inline constexpr std::size_t kListingCompactBytes = 799;
inline constexpr std::size_t kListingIndentedBytes = 1064;

// The templates that no route renders alone: each page includes them.
struct Fragment {
    std::string_view templateName;
    std::string_view file;
};

inline constexpr Fragment kFragments[] = {
    {"general-html", "html/general.tmpl"},
    {"header-html", "html/header.tmpl"},
};

// Files of the content that no route serves.
inline constexpr std::string_view kUnservedFiles[] = {"js/index.js"};

inline constexpr std::string_view kHtml = "text/html; charset=UTF-8";
inline constexpr std::string_view kPlainText = "text/plain; charset=UTF-8";
inline constexpr std::string_view kJson = "application/json; charset=UTF-8";
inline constexpr std::string_view kCss = "text/css";
inline constexpr std::string_view kAllow = "OPTIONS, GET";

inline const std::string kNotFound = "{\"message\":\"Not Found\"}\n";
inline const std::string kNotFoundIndented = "{\n  \"message\": \"Not Found\"\n}\n";
inline const std::string kMethodNotAllowed = "{\"message\":\"Method Not Allowed\"}\n";
inline const std::string kMethodNotAllowedIndented =
    "{\n  \"message\": \"Method Not Allowed\"\n}\n";

// Derived from the table.

// A route as the listing shows it.
struct Route {
    std::string_view path;
    std::string_view handler;
};

// Every route, in the listing's order: by path, byte by byte (unsigned).
inline std::vector<Route> routes() {
    std::vector<Route> all;
    for (const Page& p : kPages) all.push_back({p.path, p.handler});
    for (const Placeholder& p : kPlaceholders) all.push_back({p.path, p.handler});
    for (const Stylesheet& s : kStylesheets) all.push_back({s.path, s.handler});
    all.push_back({kListingPath, kListingHandler});
    std::sort(all.begin(), all.end(), [](const Route& a, const Route& b) {
        return std::lexicographical_compare(
            a.path.begin(), a.path.end(), b.path.begin(), b.path.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    });
    return all;
}

inline std::string listingCompact() {
    std::string out = "[";
    for (const Route& r : routes()) {
        if (out.size() > 1) out += ",";
        out += R"({"method":"GET","path":")" + std::string(r.path) + R"(","name":")" +
               std::string(r.handler) + "\"}";
    }
    return out + "]\n";
}

inline std::string listingIndented() {
    std::string out = "[\n";
    bool first = true;
    for (const Route& r : routes()) {
        if (!first) out += ",\n";
        first = false;
        out +=
            "  {\n"
            "    \"method\": \"GET\",\n"
            "    \"path\": \"" +
            std::string(r.path) +
            "\",\n"
            "    \"name\": \"" +
            std::string(r.handler) +
            "\"\n"
            "  }";
    }
    return out + "\n]\n";
}

// The target that asks a placeholder for `value`: its path up to the
// parameter, then the value.
inline std::string placeholderTarget(const Placeholder& p, std::string_view value) {
    return std::string(p.path.substr(0, p.path.find(':'))) + std::string(value);
}

// The header that every page carries: a link to each page.
inline std::string navigation() {
    std::string out =
        "<div id=\"header\">\n"
        "<ul>\n";
    for (const Page& p : kPages) {
        out += "    <li><a href=\"" + std::string(p.path) + "\">" + std::string(p.link) +
               "</a></li>\n";
    }
    return out +
           "</ul>\n"
           "</div>\n";
}

// A page's link to a stylesheet: relative, so that a page addressed with a
// trailing slash looks for it below its own path.
inline std::string stylesheetLink(std::string_view path) {
    return "    <link rel=\"stylesheet\" href=\"" + std::string(path.substr(1)) + "\">\n";
}

inline std::string pageText(const Page& p) {
    const bool home = p.path == kHomePath;
    return "\n"
           "<!DOCTYPE html>\n"
           "<html lang=\"fr\">\n"
           "  <head>\n"
           "    <meta charset=\"utf-8\">\n"
           "    <title>" +
           std::string(p.title) +
           "</title>\n"
           "    \n" +
           stylesheetLink(kGeneralStylesheet) + "\n" +
           (p.ownStylesheet.empty() ? "" : stylesheetLink(p.ownStylesheet)) +
           "  </head>\n"
           "  <body>\n" +
           // The home page's template indents its header less.
           (home ? "  \n" : "    \n") + navigation() +
           "\n"
           "    <h1>" +
           std::string(p.heading) +
           "</h1>\n"
           "  </body>\n"
           "</html>\n";
}

// The page at `path` (the table's own paths only).
inline const Page& page(std::string_view path) {
    for (const Page& p : kPages) {
        if (p.path == path) return p;
    }
    throw std::logic_error("no page at " + std::string(path) + " in the expected site");
}
inline std::string pageText(std::string_view path) { return pageText(page(path)); }

// The stylesheet at `path` (the table's own paths only).
inline const Stylesheet& stylesheet(std::string_view path) {
    for (const Stylesheet& s : kStylesheets) {
        if (s.path == path) return s;
    }
    throw std::logic_error("no stylesheet at " + std::string(path) + " in the expected site");
}

// A route's handler as a test names it: "main.handleAPropos" is "APropos".
inline std::string shortName(std::string_view handler) {
    constexpr std::string_view kPrefix = "main.handle";
    return std::string(handler.starts_with(kPrefix) ? handler.substr(kPrefix.size()) : handler);
}

// Test parameters show as their path.
inline void PrintTo(const Page& p, std::ostream* os) { *os << p.path; }
inline void PrintTo(const Stylesheet& s, std::ostream* os) { *os << s.path; }
inline void PrintTo(const Placeholder& p, std::ostream* os) { *os << p.path; }

// Every file of the content, sorted.
inline std::vector<std::string> contentFiles() {
    std::vector<std::string> files;
    for (const Page& p : kPages) files.emplace_back(p.file);
    for (const Fragment& f : kFragments) files.emplace_back(f.file);
    for (const Stylesheet& s : kStylesheets) files.emplace_back(s.file);
    for (std::string_view f : kUnservedFiles) files.emplace_back(f);
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace site
