// Templates parsed from a file set, on a small content set of the test's own
// (tests/tmpl/fixture), compiled in by the same step as the site's: one file
// defines a fragment, the other a page that includes it, and a file the
// pattern does not match holds text that would not parse. (A pattern that
// matches nothing: parse_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ruelle/embed/file_set.hpp"
#include "ruelle/tmpl/template_set.hpp"
#include "tmpl/render.hpp"

namespace tmpl_fixture {
extern const ruelle::embed::FS embedFS;
}

namespace ruelle::tmpl {
namespace {

std::shared_ptr<TemplateSet> fixtureTemplates() {
    auto parsed = TemplateSet::parseFS(tmpl_fixture::embedFS, "html/*.tmpl");
    EXPECT_TRUE(parsed.ok()) << parsed.error.text();
    return parsed.value;
}

TEST(FileSetTemplates, ParseIntoOneSetNamedAfterTheFirstFile) {
    auto set = fixtureTemplates();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->name(), "a-links.tmpl");
    EXPECT_TRUE(set->has("links-html"));
    EXPECT_TRUE(set->has("page-html"));
    EXPECT_TRUE(set->has("b-page.tmpl"));  // each file's text outside its define block
    EXPECT_FALSE(set->has("page"));
    EXPECT_FALSE(set->has("Page-html"));
    EXPECT_FALSE(set->has("notes.txt")) << "a file the pattern does not match";
}

TEST(FileSetTemplates, APageIsItsTextWithTheFragmentsInPlace) {
    auto set = fixtureTemplates();
    ASSERT_TRUE(set);
    const std::string links = render(*set, "links-html");
    EXPECT_EQ(links, "\n<a href=\"/\">home</a>\n");
    const std::string page = render(*set, "page-html");
    EXPECT_EQ(page, "\n<p>\n  " + links + "\n</p>\n");
    EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 6);
    EXPECT_EQ(page.find("{{"), std::string::npos);
    EXPECT_EQ(page.find("}}"), std::string::npos);
}

TEST(FileSetTemplates, FirstRenderEqualsLaterOnes) {
    auto set = fixtureTemplates();
    ASSERT_TRUE(set);
    for (const char* name : {"page-html", "links-html"}) {
        const std::string first = render(*set, name);
        EXPECT_EQ(render(*set, name), first) << name;
    }
}

}  // namespace
}  // namespace ruelle::tmpl
