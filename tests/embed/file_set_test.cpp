#include "ruelle/embed/file_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace public_ {
extern const ruelle::embed::FS embedFS;
}

namespace {

using ruelle::embed::matchPattern;

std::vector<std::string> names(const std::vector<ruelle::embed::DirEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(std::string(e.name) + (e.isDirectory ? "/" : ""));
    return out;
}

TEST(SiteContent, HoldsTheFourteenEntriesInOrder) {
    std::vector<std::string> paths;
    for (const auto& e : public_::embedFS.entries())
        paths.push_back(std::string(e.path) + (e.isDirectory ? "/" : ""));
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "css/", "html/", "js/", "css/general.css", "css/index.css",
                         "html/a-propos.tmpl", "html/actualite.tmpl", "html/documentation.tmpl",
                         "html/formulaires.tmpl", "html/general.tmpl", "html/header.tmpl",
                         "html/index.tmpl", "html/vie-etudiante.tmpl", "js/index.js"}));
}

TEST(SiteContent, ListsDirectories) {
    EXPECT_EQ(names(public_::embedFS.readDir(".").value),
              (std::vector<std::string>{"css/", "html/", "js/"}));
    auto html = public_::embedFS.readDir("html");
    ASSERT_TRUE(html.ok());
    EXPECT_EQ(html.value.size(), 8u);
    EXPECT_EQ(names(html.value).front(), "a-propos.tmpl");
    EXPECT_FALSE(public_::embedFS.readDir("nope").ok());
    EXPECT_FALSE(public_::embedFS.readDir("css/general.css").ok());
}

TEST(SiteContent, ReadsWholeFiles) {
    auto general = public_::embedFS.readFile("css/general.css");
    ASSERT_TRUE(general.ok());
    EXPECT_EQ(general.value, "h1 {\n    text-align: center;\n}\n");

    auto empty = public_::embedFS.readFile("css/index.css");
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value.empty());

    for (const char* missing :
         {"css/other.css", "css", "/css/general.css", "CSS/general.css", ""}) {
        auto r = public_::embedFS.readFile(missing);
        EXPECT_FALSE(r.ok()) << missing;
        EXPECT_NE(r.error.text().find("file does not exist"), std::string::npos) << missing;
    }
}

TEST(SiteContent, GlobMatchesTheEightTemplates) {
    auto r = public_::embedFS.glob("html/*.tmpl");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value, (std::vector<std::string>{"html/a-propos.tmpl", "html/actualite.tmpl",
                                                 "html/documentation.tmpl", "html/formulaires.tmpl",
                                                 "html/general.tmpl", "html/header.tmpl",
                                                 "html/index.tmpl", "html/vie-etudiante.tmpl"}));
    EXPECT_TRUE(public_::embedFS.glob("*.tmpl").value.empty());
}

TEST(MatchPattern, StarStaysInsideOneSegment) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"html/*.tmpl", "html/index.tmpl", true},
        {"html/*.tmpl", "html/.tmpl", true},
        {"html/*.tmpl", "html/sub/index.tmpl", false},
        {"html/*.tmpl", "html/index.tmpl.bak", false},
        {"*", "css", true},
        {"*", "css/general.css", false},
        {"*/*", "css/general.css", true},
        {"h?ml/*", "html/x", true},
        {"html/a*b*c", "html/aXbYbZc", true},
        {"html/a*b*c", "html/aXbYc/", false},
        {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
