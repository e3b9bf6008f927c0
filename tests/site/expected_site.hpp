// The site as a visitor receives it, written out byte for byte: the six
// pages, the stylesheet, the route listing in both forms and the error
// bodies. Lines are spelled one literal each so that every blank of the
// indentation is visible.
#pragma once

#include <string>
#include <string_view>

namespace site {

inline const std::string kNavigation =
    "<div id=\"header\">\n"
    "<ul>\n"
    "    <li><a href=\"/\">index</a></li>\n"
    "    <li><a href=\"/a-propos\">À propos</a></li>\n"
    "    <li><a href=\"/actualite\">Actualité</a></li>\n"
    "    <li><a href=\"/vie-etudiante\">Vie étudiante</a></li>\n"
    "    <li><a href=\"/documentation\">Documentation</a></li>\n"
    "    <li><a href=\"/formulaires\">Formulaires</a></li>\n"
    "</ul>\n"
    "</div>\n";

inline const std::string kHomePage =
    "\n"
    "<!DOCTYPE html>\n"
    "<html lang=\"fr\">\n"
    "  <head>\n"
    "    <meta charset=\"utf-8\">\n"
    "    <title>QUOREL</title>\n"
    "    \n"
    "    <link rel=\"stylesheet\" href=\"static/general.css\">\n"
    "\n"
    "    <link rel=\"stylesheet\" href=\"static/index.css\">\n"
    "  </head>\n"
    "  <body>\n"
    "  \n" +
    kNavigation +
    "\n"
    "    <h1>Union Étudiante du Collège Morvande-Telisse</h1>\n"
    "  </body>\n"
    "</html>\n";

// Every page but the home page: the title is "QUOREL | " and the heading.
inline std::string innerPage(std::string_view heading) {
    return "\n"
           "<!DOCTYPE html>\n"
           "<html lang=\"fr\">\n"
           "  <head>\n"
           "    <meta charset=\"utf-8\">\n"
           "    <title>QUOREL | " +
           std::string(heading) +
           "</title>\n"
           "    \n"
           "    <link rel=\"stylesheet\" href=\"static/general.css\">\n"
           "\n"
           "  </head>\n"
           "  <body>\n"
           "    \n" +
           kNavigation +
           "\n"
           "    <h1>" +
           std::string(heading) +
           "</h1>\n"
           "  </body>\n"
           "</html>\n";
}

inline const std::string kAProposPage = innerPage("À propos");
inline const std::string kActualitePage = innerPage("Actualité");
inline const std::string kVieEtudiantePage = innerPage("Vie étudiante");
inline const std::string kDocumentationPage = innerPage("Documentation");
inline const std::string kFormulairesPage = innerPage("Formulaires");

inline const std::string kGeneralCss =
    "h1 {\n"
    "    text-align: center;\n"
    "}\n";

inline const std::string kListingCompact =
    "["
    R"({"method":"GET","path":"/","name":"main.handleIndex"},)"
    R"({"method":"GET","path":"/a-propos","name":"main.handleAPropos"},)"
    R"({"method":"GET","path":"/actualite","name":"main.handleActualite"},)"
    R"({"method":"GET","path":"/actualite/:article","name":"main.handleActualiteArticle"},)"
    R"({"method":"GET","path":"/documentation","name":"main.handleDocumentation"},)"
    R"({"method":"GET","path":"/formulaires","name":"main.handleFormulaires"},)"
    R"({"method":"GET","path":"/static/general.css","name":"main.handleStaticCSSGeneral"},)"
    R"({"method":"GET","path":"/static/index.css","name":"main.handleStaticCSSIndex"},)"
    R"({"method":"GET","path":"/v1","name":"main.handleV1"},)"
    R"({"method":"GET","path":"/vie-etudiante","name":"main.handleVieEtudiante"},)"
    R"({"method":"GET","path":"/vie-etudiante/:organisme","name":"main.handleVieEtudianteOrganisme"})"
    "]\n";

inline const std::string kListingIndented = R"([
  {
    "method": "GET",
    "path": "/",
    "name": "main.handleIndex"
  },
  {
    "method": "GET",
    "path": "/a-propos",
    "name": "main.handleAPropos"
  },
  {
    "method": "GET",
    "path": "/actualite",
    "name": "main.handleActualite"
  },
  {
    "method": "GET",
    "path": "/actualite/:article",
    "name": "main.handleActualiteArticle"
  },
  {
    "method": "GET",
    "path": "/documentation",
    "name": "main.handleDocumentation"
  },
  {
    "method": "GET",
    "path": "/formulaires",
    "name": "main.handleFormulaires"
  },
  {
    "method": "GET",
    "path": "/static/general.css",
    "name": "main.handleStaticCSSGeneral"
  },
  {
    "method": "GET",
    "path": "/static/index.css",
    "name": "main.handleStaticCSSIndex"
  },
  {
    "method": "GET",
    "path": "/v1",
    "name": "main.handleV1"
  },
  {
    "method": "GET",
    "path": "/vie-etudiante",
    "name": "main.handleVieEtudiante"
  },
  {
    "method": "GET",
    "path": "/vie-etudiante/:organisme",
    "name": "main.handleVieEtudianteOrganisme"
  }
]
)";

inline const std::string kNotFound = "{\"message\":\"Not Found\"}\n";
inline const std::string kNotFoundIndented = "{\n  \"message\": \"Not Found\"\n}\n";
inline const std::string kMethodNotAllowed = "{\"message\":\"Method Not Allowed\"}\n";
inline const std::string kMethodNotAllowedIndented =
    "{\n  \"message\": \"Method Not Allowed\"\n}\n";

inline constexpr std::string_view kHtml = "text/html; charset=UTF-8";
inline constexpr std::string_view kPlainText = "text/plain; charset=UTF-8";
inline constexpr std::string_view kJson = "application/json; charset=UTF-8";
inline constexpr std::string_view kCss = "text/css";
inline constexpr std::string_view kAllow = "OPTIONS, GET";

}  // namespace site
