// The site's compiled-in content, where no request can see it: the files it
// holds, and the template set the server parses from them. What the pages
// and stylesheets look like is checked through the server, in the other
// tests of the site.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "expected_site.hpp"
#include "ruelle/embed/file_set.hpp"
#include "ruelle/tmpl/template_set.hpp"
#include "tmpl/render.hpp"

namespace public_ {
extern const ruelle::embed::FS embedFS;
}

namespace site {
namespace {

using public_::embedFS;
using ruelle::tmpl::render;

std::string directoryOf(const std::string& file) { return file.substr(0, file.find('/')); }

std::string baseName(const std::string& file) { return file.substr(file.rfind('/') + 1); }

// The directories that hold the site's files, each with its "/", by name.
std::vector<std::string> contentDirectories() {
    std::vector<std::string> directories;
    for (const std::string& file : contentFiles()) {
        const std::string directory = directoryOf(file) + "/";
        if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
            directories.push_back(directory);
        }
    }
    std::sort(directories.begin(), directories.end());
    return directories;
}

// The file set's order: the directories at the top, then each directory's
// files by name (every file of the site is one directory deep).
TEST(SiteContent, HoldsTheSiteFilesInOrder) {
    const std::vector<std::string> directories = contentDirectories();
    std::vector<std::string> expected = directories;
    for (const std::string& file : contentFiles()) expected.push_back(file);
    std::vector<std::string> paths;
    for (const auto& e : embedFS.entries()) {
        paths.push_back(std::string(e.path) + (e.isDirectory ? "/" : ""));
    }
    EXPECT_EQ(paths, expected);
}

TEST(SiteContent, ListsItsDirectories) {
    const std::vector<std::string> directories = contentDirectories();
    std::vector<std::string> top;
    for (const auto& e : embedFS.readDir(".").value) {
        top.push_back(std::string(e.name) + (e.isDirectory ? "/" : ""));
    }
    EXPECT_EQ(top, directories);

    std::vector<std::string> templates;
    for (const std::string& file : contentFiles()) {
        if (file.starts_with("html/")) templates.push_back(baseName(file));
    }
    auto html = embedFS.readDir("html");
    ASSERT_TRUE(html.ok());
    std::vector<std::string> names;
    for (const auto& e : html.value) names.emplace_back(e.name);
    EXPECT_EQ(names, templates);
}

TEST(SiteContent, StylesheetFilesHoldWhatTheirRoutesServe) {
    for (const Stylesheet& s : kStylesheets) {
        SCOPED_TRACE(s.file);
        auto read = embedFS.readFile(s.file);
        ASSERT_TRUE(read.ok()) << read.error.text();
        EXPECT_EQ(read.value, s.body);
    }
}

TEST(SiteContent, TemplatePatternMatchesEveryTemplateFile) {
    std::vector<std::string> templates;
    for (const std::string& file : contentFiles()) {
        if (file.starts_with("html/")) templates.push_back(file);
    }
    auto r = embedFS.glob("html/*.tmpl");
    ASSERT_TRUE(r.ok()) << r.error.text();
    EXPECT_EQ(r.value, templates);
}

TEST(SiteTemplates, ParseIntoOneSetWithEveryPageAndFragment) {
    auto parsed = ruelle::tmpl::TemplateSet::parseFS(embedFS, "html/*.tmpl");
    ASSERT_TRUE(parsed.ok()) << parsed.error.text();
    const auto& set = *parsed.value;
    // The set is named after the first file the pattern matches.
    EXPECT_EQ(set.name(), baseName(embedFS.glob("html/*.tmpl").value.front()));
    for (const Page& p : kPages) EXPECT_TRUE(set.has(p.templateName)) << p.templateName;
    for (const Fragment& f : kFragments) EXPECT_TRUE(set.has(f.templateName)) << f.templateName;
    for (const std::string& file : embedFS.glob("html/*.tmpl").value) {
        EXPECT_TRUE(set.has(baseName(file))) << "each file's own template: " << file;
    }
}

// The fragments, which no route serves alone, hold what every page shows:
// the link to the general stylesheet and the navigation.
TEST(SiteTemplates, FragmentsHoldTheStylesheetLinkAndTheNavigation) {
    auto parsed = ruelle::tmpl::TemplateSet::parseFS(embedFS, "html/*.tmpl");
    ASSERT_TRUE(parsed.ok()) << parsed.error.text();
    EXPECT_EQ(render(*parsed.value, "general-html"), "\n" + stylesheetLink(kGeneralStylesheet));
    EXPECT_EQ(render(*parsed.value, "header-html"), "\n" + navigation());
}

}  // namespace
}  // namespace site
