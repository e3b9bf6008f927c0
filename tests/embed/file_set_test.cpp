/*
 * Checks a compiled-in file set against a known tree: the order of its entries, directory
 * listings, whole-file reads and globbing, then the pattern matcher on its own. The tests share
 * one const set and change nothing in it, so they can run in any order. Expected lists are
 * compared as whole vectors, so a missing, extra or misplaced entry fails the test.
 */
#include "ruelle/embed/file_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A small content set of the test's own (tests/embed/fixture), compiled in
// by the same step as the site's: a directory below a directory, names whose
// byte order differs from their case-blind order, an empty file, and names
// that a pattern must tell apart.
namespace embed_fixture {
// A const at namespace scope has internal linkage by default; extern makes this name refer to a
// definition in another translation unit.
extern const ruelle::embed::FS embedFS;
}

namespace {

using embed_fixture::embedFS;
using ruelle::embed::matchPattern;

// Marks directories with a trailing slash, so that one comparison of strings checks name, kind and
// order together.
std::vector<std::string> names(const std::vector<ruelle::embed::DirEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(std::string(e.name) + (e.isDirectory ? "/" : ""));
    return out;
}

// By containing directory, then name, byte by byte: a directory's own
// entries come before those of the directories below it.
TEST(FileSet, HoldsEveryEntryInOrder) {
    std::vector<std::string> paths;
    for (const auto& e : embedFS.entries())
        paths.push_back(std::string(e.path) + (e.isDirectory ? "/" : ""));
    // Uppercase B (0x42) sorts before lowercase a (0x61); docs/sub/ is an entry of docs, but
    // deep.txt belongs to docs/sub and so comes later.
    EXPECT_EQ(paths,
              (std::vector<std::string>{"docs/", "notes/", "pages/", "docs/B.txt", "docs/a.txt",
                                        "docs/sub/", "docs/sub/deep.txt", "notes/empty.txt",
                                        "pages/one.tmpl", "pages/two.tmpl", "pages/two.tmpl.bak"}));
}

TEST(FileSet, ListsDirectories) {
    EXPECT_EQ(names(embedFS.readDir(".").value),
              (std::vector<std::string>{"docs/", "notes/", "pages/"}));
    auto docs = embedFS.readDir("docs");
    ASSERT_TRUE(docs.ok());
    // Names come back without their directory, and deep.txt is absent because a listing does not
    // descend.
    EXPECT_EQ(names(docs.value), (std::vector<std::string>{"B.txt", "a.txt", "sub/"}));
    EXPECT_EQ(names(embedFS.readDir("docs/sub").value), (std::vector<std::string>{"deep.txt"}));
    EXPECT_FALSE(embedFS.readDir("nope").ok());
    EXPECT_FALSE(embedFS.readDir("docs/a.txt").ok());
}

TEST(FileSet, ReadsWholeFiles) {
    auto a = embedFS.readFile("docs/a.txt");
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.value, "then the small letters\n");
    auto deep = embedFS.readFile("docs/sub/deep.txt");
    ASSERT_TRUE(deep.ok());
    EXPECT_EQ(deep.value, "one level down\n");

    // An empty file is a success with an empty value, so callers must use ok() to detect a missing
    // one.
    auto empty = embedFS.readFile("notes/empty.txt");
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value.empty());

    // Near misses: a directory, a leading slash, wrong case, a path without its parent. Lookup is
    // exact and nothing is normalized.
    for (const char* missing : {"docs/other.txt", "docs", "/docs/a.txt", "DOCS/a.txt", "docs/A.txt",
                                "sub/deep.txt", ""}) {
        auto r = embedFS.readFile(missing);
        EXPECT_FALSE(r.ok()) << missing;
        EXPECT_NE(r.error.text().find("file does not exist"), std::string::npos) << missing;
    }
}

TEST(FileSet, GlobMatchesWithinOneDirectory) {
    auto r = embedFS.glob("pages/*.tmpl");
    ASSERT_TRUE(r.ok());
    // The results are full paths, and two.tmpl.bak is left out because a pattern must match to the
    // end of the name.
    EXPECT_EQ(r.value, (std::vector<std::string>{"pages/one.tmpl", "pages/two.tmpl"}));
    EXPECT_EQ(embedFS.glob("docs/*.txt").value,
              (std::vector<std::string>{"docs/B.txt", "docs/a.txt"}));
    EXPECT_TRUE(embedFS.glob("*.tmpl").value.empty());
}

TEST(MatchPattern, StarStaysInsideOneSegment) {
    // In aXbYbZc against a*b*c the text between a and the final c holds two b's, so a matcher that
    // ties the last star to the first c or b it meets must still reach the end. A star may also
    // match nothing, as in html/.tmpl.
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
