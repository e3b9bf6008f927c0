// Parsing: what a text defines, and the faults that stop the parse.
#include <gtest/gtest.h>

#include <string>

#include "ruelle/embed/file_set.hpp"
#include "ruelle/tmpl/template_set.hpp"
#include "tmpl/render.hpp"

namespace ruelle::tmpl {
namespace {

// Each text is parsed as the file x.tmpl, so a row reads either a define block by its quoted name
// or the text around the blocks under "x.tmpl". For "top{{ define "a" }}x{{ end }}tail\n" the
// block adds nothing to the surrounding text, which renders as "toptail\n".
TEST(Parse, ActionsAndBodies) {
    struct Case {
        const char* label;
        std::string_view text;
        const char* name;
        std::string_view output;
    };
    // Two rows use a template before the text defines it: "<{{ template "a" }}>" comes ahead of
    // the define block of "a" and still renders "<b>". A parser that rejected unknown names at the
    // inclusion would break them. The empty file row shows that even empty text yields a template
    // named after the file.
    const Case cases[] = {
        {"no blanks", "{{define \"a\"}}x{{end}}", "a", "x"},
        {"many blanks and tabs", "{{   define\t\"a\"   }}x{{\tend  }}", "a", "x"},
        {"action over lines", "{{\n define\n \"a\"\n}}y{{ end\n}}", "a", "y"},
        {"body bytes unchanged", "{{ define \"a\" }}\r\n\t x \n{{ end }}", "a", "\r\n\t x \n"},
        {"empty body", "{{ define \"a\" }}{{ end }}", "a", ""},
        {"escaped quote and backslash", "{{ define \"q\\\"u\\\\b\" }}z{{ end }}", "q\"u\\b", "z"},
        {"text outside defines", "top{{ define \"a\" }}x{{ end }}tail\n", "x.tmpl", "toptail\n"},
        {"inclusion outside defines", "<{{ template \"a\" }}>{{ define \"a\" }}b{{ end }}",
         "x.tmpl", "<b>"},
        {"lone closing braces are text", "a }} b { c", "x.tmpl", "a }} b { c"},
        {"empty file", "", "x.tmpl", ""},
        {"inclusion keeps surrounding bytes",
         "{{ define \"p\" }}\n  {{ template \"f\" }}\n{{ end }}{{ define \"f\" }}F{{ end }}", "p",
         "\n  F\n"},
    };
    for (const Case& c : cases) {
        auto parsed = TemplateSet::parseText("x.tmpl", c.text);
        // Stops the test at the first text that does not parse, because the next lines dereference
        // the value, which is null after a fault.
        ASSERT_TRUE(parsed.ok()) << c.label << ": " << parsed.error.text();
        EXPECT_TRUE(parsed.value->has(c.name)) << c.label;
        EXPECT_EQ(render(*parsed.value, c.name), c.output) << c.label;
    }
}

// Compares whole messages, so the wording, the file name and the line number are all part of what
// callers may rely on. Lines count from 1.
TEST(Parse, FaultsCarryFileAndLine) {
    struct Case {
        std::string_view text;
        const char* error;
    };
    const Case cases[] = {
        // unclosed actions: reported where the "{{" stands
        {"x {{ define \"a\" }", "template: x.tmpl:1: unclosed action"},
        {"x\n{{\n define \"a\"\n", "template: x.tmpl:2: unclosed action"},
        {"{{ define \"a\" }}\n{{ template \"b\"", "template: x.tmpl:2: unclosed action"},
        {"{{", "template: x.tmpl:1: unclosed action"},
        // actions the language does not have
        {"{{ if .X }}{{ end }}",
         "template: x.tmpl:1: unknown or unsupported action beginning with if"},
        {"\n{{ .Title }}",
         "template: x.tmpl:2: unknown or unsupported action beginning with .Title"},
        {"{{/* c */}}", "template: x.tmpl:1: unknown or unsupported action beginning with /*"},
        {"{{- template \"a\" }}",
         "template: x.tmpl:1: unknown or unsupported action beginning with -"},
        {"{{ \"a\" }}", "template: x.tmpl:1: unknown or unsupported action beginning with \"a\""},
        {"{{ }}", "template: x.tmpl:1: missing action"},
        {"{{\ndefine\n\"a\"\n}}\n{{ end }}\n{{ bogus }}",
         "template: x.tmpl:6: unknown or unsupported action beginning with bogus"},
        // malformed known actions
        {"{{ template \"a\" . }}", "template: x.tmpl:1: unexpected . in template action"},
        {"{{ template a }}",
         "template: x.tmpl:1: unexpected a in template action: want a quoted template name"},
        {"{{ define }}",
         "template: x.tmpl:1: unexpected }} in define action: want a quoted template name"},
        {"{{ define \"a\" \"b\" }}", "template: x.tmpl:1: unexpected \"b\" in define action"},
        {"{{ end \"a\" }}", "template: x.tmpl:1: unexpected \"a\" in end action"},
        // strings and names
        {"\n\n{{ define \"a }}", "template: x.tmpl:3: unterminated quoted string"},
        {"{{ define \"a\n\" }}{{ end }}", "template: x.tmpl:1: unterminated quoted string"},
        {"{{ define \"a\\\" }}", "template: x.tmpl:1: unterminated quoted string"},
        {"{{ define \"a\\q\" }}", "template: x.tmpl:1: unknown escape sequence \\q in string"},
        {"{{ define \"\" }}{{ end }}", "template: x.tmpl:1: empty template name in define action"},
        {"{{ template \"\" }}", "template: x.tmpl:1: empty template name in template action"},
        // block structure
        {"{{ define \"a\" }}x",
         "template: x.tmpl:1: unexpected EOF: define \"a\" has no {{ end }}"},
        {"a\n{{ define \"a\" }}\nx\n",
         "template: x.tmpl:2: unexpected EOF: define \"a\" has no {{ end }}"},
        {"{{ end }}", "template: x.tmpl:1: unexpected {{ end }}"},
        {"{{ define \"a\" }}x{{ end }}\n{{ end }}", "template: x.tmpl:2: unexpected {{ end }}"},
        {"{{ define \"a\" }}\n{{ define \"b\" }}{{ end }}{{ end }}",
         "template: x.tmpl:2: define inside define \"a\""},
        // redefinition
        {"{{ define \"a\" }}{{ end }}\n{{ define \"a\" }}{{ end }}",
         "template: x.tmpl:2: multiple definition of template \"a\" (first in x.tmpl:1)"},
        {"\n{{ define \"x.tmpl\" }}{{ end }}",
         "template: x.tmpl:2: multiple definition of template \"x.tmpl\" (first in x.tmpl:1)"},
    };
    // Only the first fault is reported: "{{ if .X }}{{ end }}" gives the message about "if" and
    // says nothing of the stray end. Nothing here dereferences the value, so one wrong row does
    // not keep the others from being checked.
    for (const Case& c : cases) {
        auto parsed = TemplateSet::parseText("x.tmpl", c.text);
        EXPECT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.value, nullptr) << c.text;
        EXPECT_EQ(parsed.error.text(), c.error) << c.text;
    }
}

// The directory part is dropped both from fault messages and from the name of the set, whatever
// its depth: "dir/sub/page.tmpl" and "dir/page.tmpl" both become "page.tmpl".
TEST(Parse, FileNameIsTheBaseName) {
    auto parsed = TemplateSet::parseText("dir/sub/page.tmpl", "{{ bad }}");
    EXPECT_EQ(parsed.error.text(),
              "template: page.tmpl:1: unknown or unsupported action beginning with bad");
    auto good = TemplateSet::parseText("dir/page.tmpl", "");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value->name(), "page.tmpl");
}

// A small file set standing in for the compiled-in content.
constexpr embed::Entry kSplitEntries[] = {
    {"html", true, ""},
    {"other", true, ""},
    {"html/a.tmpl", false, "{{ define \"a\" }}A{{ template \"b\" }}{{ end }}\n"},
    {"html/b.tmpl", false, "{{ define \"b\" }}B{{ end }}\n"},
    {"html/notes.txt", false, "{{ not a template"},
    {"other/c.tmpl", false, "{{ bad }}"},
};
constexpr embed::FS kSplitFS(kSplitEntries, std::size(kSplitEntries));

// Template "a" includes "b", which only the later file defines, so an inclusion cannot be resolved
// from its own file alone. The newline after each "{{ end }}" belongs to the file's text, which is
// why "a" renders as "AB" without one.
TEST(ParseFS, FilesFormOneSetNamedAfterTheFirst) {
    auto parsed = TemplateSet::parseFS(kSplitFS, "html/*.tmpl");
    ASSERT_TRUE(parsed.ok()) << parsed.error.text();
    EXPECT_EQ(parsed.value->name(), "a.tmpl");
    EXPECT_TRUE(parsed.value->has("a.tmpl"));
    EXPECT_TRUE(parsed.value->has("b.tmpl"));
    EXPECT_EQ(render(*parsed.value, "a"), "AB");  // an inclusion across files
}

TEST(ParseFS, AFaultInAnyFileEndsTheParse) {
    constexpr embed::Entry entries[] = {
        {"html", true, ""},
        {"html/a.tmpl", false, "{{ define \"a\" }}{{ end }}\n"},
        {"html/b.tmpl", false, "\n\n{{ define \"b\" }}\n"},
    };
    auto parsed = TemplateSet::parseFS(embed::FS(entries, std::size(entries)), "html/*.tmpl");
    EXPECT_EQ(parsed.value, nullptr);
    EXPECT_EQ(parsed.error.text(),
              "template: b.tmpl:3: unexpected EOF: define \"b\" has no {{ end }}");
}

// The message names both places, the repeated definition first and the earlier one in brackets.
// The leading newline in b.tmpl makes the two line numbers differ, so swapping them would show.
TEST(ParseFS, ANameDefinedInTwoFilesIsAFault) {
    constexpr embed::Entry entries[] = {
        {"html", true, ""},
        {"html/a.tmpl", false, "{{ define \"page\" }}{{ end }}\n"},
        {"html/b.tmpl", false, "\n{{ define \"page\" }}{{ end }}\n"},
    };
    auto parsed = TemplateSet::parseFS(embed::FS(entries, std::size(entries)), "html/*.tmpl");
    EXPECT_EQ(parsed.error.text(),
              "template: b.tmpl:2: multiple definition of template \"page\" (first in a.tmpl:1)");
}

TEST(ParseFS, NoMatch) {
    struct Case {
        embed::FS fs;
        const char* pattern;
    };
    // Three ways to match nothing: a directory without that suffix, a root that holds only
    // directories, and a file set without entries.
    const Case cases[] = {
        {kSplitFS, "html/*.html"},
        {kSplitFS, "*.tmpl"},  // "*" does not cross "/"
        {embed::FS(), "html/*.tmpl"},
    };
    for (const Case& c : cases) {
        auto parsed = TemplateSet::parseFS(c.fs, c.pattern);
        EXPECT_EQ(parsed.value, nullptr);
        // No file was read, so the message carries the pattern between backquotes instead of a
        // file name and line.
        EXPECT_EQ(parsed.error.text(),
                  std::string("template: pattern matches no files: `") + c.pattern + "`");
    }
}

}  // namespace
}  // namespace ruelle::tmpl
