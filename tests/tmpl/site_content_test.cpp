// The site's own templates, parsed from the compiled-in content.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ruelle/embed/file_set.hpp"
#include "ruelle/tmpl/template_set.hpp"

namespace public_ {
// The declaration has to stay outside ruelle::tmpl, or it would name a different variable. It
// needs "extern" because a const object at namespace scope is otherwise local to its source file.
// The underscore is there because "public" is a keyword.
extern const ruelle::embed::FS embedFS;
}

namespace ruelle::tmpl {
namespace {

// A failed parse is recorded here without ending the test, and the pointer that comes back is then
// null. Callers must therefore check it with ASSERT_TRUE before they dereference it.
std::shared_ptr<TemplateSet> siteTemplates() {
    auto parsed = TemplateSet::parseFS(public_::embedFS, "html/*.tmpl");
    EXPECT_TRUE(parsed.ok()) << parsed.error.text();
    return parsed.value;
}

// Uses EXPECT because ASSERT returns without a value and so does not compile in a function that
// returns a string. After an error the caller gets whatever was written up to that point.
std::string render(const TemplateSet& set, std::string_view name) {
    std::string out;
    StringWriter w(out);
    Error e = set.execute(w, name, nullptr);
    EXPECT_FALSE(e) << name << ": " << e.text();
    return out;
}

// These are names from define blocks, not file names. A page added here is also checked for the
// shared navigation and for stable rendering.
const char* const kPages[] = {"index-html",         "a-propos-html",      "actualite-html",
                              "vie-etudiante-html", "documentation-html", "formulaires-html"};

// The set takes its name from the first matching file, so a new template that comes ahead of
// a-propos.tmpl changes the expected name. Lookup is exact, including case: neither "index" nor
// "Index-html" stands for "index-html".
TEST(SiteTemplates, ParseIntoOneSetNamedAfterTheFirstFile) {
    auto set = siteTemplates();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->name(), "a-propos.tmpl");
    for (const char* name : kPages) EXPECT_TRUE(set->has(name)) << name;
    EXPECT_TRUE(set->has("general-html"));
    EXPECT_TRUE(set->has("header-html"));
    EXPECT_TRUE(set->has("index.tmpl"));  // each file's text outside its define block
    EXPECT_FALSE(set->has("index"));
    EXPECT_FALSE(set->has("Index-html"));
}

TEST(SiteTemplates, RenderToTheirKnownSizes) {
    struct Case {
        const char* name;
        std::size_t size;
    };
    // Sizes are in UTF-8 bytes, so an accented letter counts as two. The gaps fit a label that
    // occurs twice, in the title and the heading: "À propos" takes 9 bytes and "Documentation" 13,
    // and 566 + 2 * 4 = 574.
    const Case cases[] = {
        {"a-propos-html", 566},      {"actualite-html", 568},   {"vie-etudiante-html", 576},
        {"documentation-html", 574}, {"formulaires-html", 570}, {"general-html", 55},
        {"header-html", 333},
    };
    auto set = siteTemplates();
    ASSERT_TRUE(set);
    for (const Case& c : cases) EXPECT_EQ(render(*set, c.name).size(), c.size) << c.name;
}

TEST(SiteTemplates, APageIsItsTextWithTheFragmentsInPlace) {
    auto set = siteTemplates();
    ASSERT_TRUE(set);
    const std::string general = render(*set, "general-html");
    const std::string header = render(*set, "header-html");
    EXPECT_EQ(general, "\n    <link rel=\"stylesheet\" href=\"static/general.css\">\n");
    // Each fragment begins and ends with its own newline. The four spaces before an inclusion thus
    // stand alone on their line, and the newline after it leaves an empty line.
    const std::string expected =
        "\n"
        "<!DOCTYPE html>\n"
        "<html lang=\"fr\">\n"
        "  <head>\n"
        "    <meta charset=\"utf-8\">\n"
        "    <title>QUOREL | À propos</title>\n"
        "    " +
        general +
        "\n"
        "  </head>\n"
        "  <body>\n"
        "    " +
        header +
        "\n"
        "    <h1>À propos</h1>\n"
        "  </body>\n"
        "</html>\n";
    const std::string page = render(*set, "a-propos-html");
    EXPECT_EQ(page, expected);
    // The page's own text has 13 newlines and the general fragment 2, which leaves 11 for the
    // header.
    EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 26);
    EXPECT_TRUE(page.ends_with("</html>\n"));
    EXPECT_EQ(page.find('\t'), std::string::npos);
    EXPECT_EQ(page.find('\r'), std::string::npos);
    EXPECT_EQ(page.find("{{"), std::string::npos);
    EXPECT_EQ(page.find("}}"), std::string::npos);
}

TEST(SiteTemplates, HomePageLinksItsOwnStylesheetAfterTheGeneralOne) {
    auto set = siteTemplates();
    ASSERT_TRUE(set);
    const std::string page = render(*set, "index-html");
    // The empty line between the two links comes from two newlines in a row, the one that ends the
    // general fragment and the one that follows its inclusion in the page.
    EXPECT_NE(page.find("    <link rel=\"stylesheet\" href=\"static/general.css\">\n"
                        "\n"
                        "    <link rel=\"stylesheet\" href=\"static/index.css\">\n"),
              std::string::npos);
    EXPECT_NE(page.find("  <body>\n  \n<div id=\"header\">"), std::string::npos);
    EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 27);
}

TEST(SiteTemplates, EveryPageCarriesTheSameNavigation) {
    auto set = siteTemplates();
    ASSERT_TRUE(set);
    const std::string header = render(*set, "header-html");
    const std::string links[] = {
        "<li><a href=\"/\">index</a></li>",
        "<li><a href=\"/a-propos\">À propos</a></li>",
        "<li><a href=\"/actualite\">Actualité</a></li>",
        "<li><a href=\"/vie-etudiante\">Vie étudiante</a></li>",
        "<li><a href=\"/documentation\">Documentation</a></li>",
        "<li><a href=\"/formulaires\">Formulaires</a></li>",
    };
    // Each search starts where the previous link was found, so the links must appear in this order
    // and not merely be present.
    std::size_t at = 0;
    for (const std::string& link : links) {
        at = header.find(link, at);
        ASSERT_NE(at, std::string::npos) << link;
    }
    for (const char* name : kPages) {
        const std::string page = render(*set, name);
        // The home page indents its header inclusion by two spaces, the other pages by four. The
        // name is made a string so that the comparison looks at characters, not at pointers.
        const std::string indent = std::string(name) == "index-html" ? "  " : "    ";
        EXPECT_NE(page.find("  <body>\n" + indent + header + "\n    <h1>"), std::string::npos)
            << name;
        EXPECT_NE(
            page.find("\n    \n    <link rel=\"stylesheet\" href=\"static/general.css\">\n\n"),
            std::string::npos)
            << name;
    }
}

TEST(SiteTemplates, FirstRenderEqualsLaterOnes) {
    auto set = siteTemplates();
    ASSERT_TRUE(set);
    // Rendering must leave the set unchanged, so a second run over the same set has to give
    // identical bytes.
    for (const char* name : kPages) {
        const std::string first = render(*set, name);
        EXPECT_EQ(render(*set, name), first) << name;
    }
}

TEST(SiteTemplates, PatternThatMatchesNothingIsAnError) {
    auto parsed = TemplateSet::parseFS(public_::embedFS, "html/*.html");
    EXPECT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.value, nullptr);
    EXPECT_EQ(parsed.error.text(), "template: pattern matches no files: `html/*.html`");
}

}  // namespace
}  // namespace ruelle::tmpl
