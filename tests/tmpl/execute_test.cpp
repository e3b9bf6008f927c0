// Execution: lookup, the one-time preparation and its kept outcome.
#include <gtest/gtest.h>

#include <any>
#include <string>

#include "ruelle/tmpl/template_set.hpp"

namespace ruelle::tmpl {
namespace {

// Records every write, so a test sees how many there were and that a failure
// wrote nothing.
class RecordingWriter final : public Writer {
public:
    // Counting the calls separately matters because the joined text alone could not tell one write
    // from several.
    Error write(std::string_view bytes) override {
        ++writes;
        out.append(bytes);
        return {};
    }
    int writes = 0;
    std::string out;
};

class FailingWriter final : public Writer {
public:
    Error write(std::string_view) override { return Error::fromText("disk full"); }
};

// The check does not stop the test, as a fatal assertion cannot be used in a function that returns
// a value; callers therefore assert the pointer before using it.
std::shared_ptr<TemplateSet> parse(std::string_view text) {
    auto parsed = TemplateSet::parseText("x.tmpl", text);
    EXPECT_TRUE(parsed.ok()) << parsed.error.text();
    return parsed.value;
}

TEST(Execute, WritesTheWholeOutputInOneWrite) {
    auto set = parse(
        "{{ define \"page\" }}<p>{{ template \"frag\" }}|{{ template \"frag\" }}</p>{{ end }}"
        "{{ define \"frag\" }}<b>{{ template \"leaf\" }}</b>{{ end }}"
        "{{ define \"leaf\" }}L{{ end }}");
    ASSERT_TRUE(set);
    // The first round has to prepare "page" and what it includes, the second finds that done; both
    // must give the same bytes in a single write, although "frag" is included twice.
    for (int round = 0; round < 2; ++round) {  // preparing, then prepared
        RecordingWriter w;
        ASSERT_FALSE(set->execute(w, "page", nullptr));
        EXPECT_EQ(w.out, "<p><b>L</b>|<b>L</b></p>");
        EXPECT_EQ(w.writes, 1);
    }
    RecordingWriter w;
    ASSERT_FALSE(set->execute(w, "frag", nullptr));  // prepared along with "page"
    EXPECT_EQ(w.out, "<b>L</b>");
}

TEST(Execute, DataChangesNothing) {
    auto set = parse("{{ define \"a\" }}x{{ end }}");
    ASSERT_TRUE(set);
    // The text has no place that uses data, so passing a value must give the same output as the
    // null pointer in the other tests.
    const std::any data = std::string("ignored");
    RecordingWriter w;
    ASSERT_FALSE(set->execute(w, "a", &data));
    EXPECT_EQ(w.out, "x");
}

TEST(Execute, WriterErrorIsReturned) {
    auto set = parse("{{ define \"a\" }}x{{ end }}");
    ASSERT_TRUE(set);
    FailingWriter w;
    // The writer's own text must come back unchanged, with no template name or prefix added.
    EXPECT_EQ(set->execute(w, "a", nullptr).text(), "disk full");
}

TEST(Execute, UnknownNameFailsBeforeWriting) {
    auto set = parse("{{ define \"a\" }}x{{ end }}");
    ASSERT_TRUE(set);
    // Names must match exactly: a different case, an empty name and a trailing blank are all
    // unknown, even though "a" exists.
    for (const char* name : {"b", "A", "", "a "}) {
        RecordingWriter w;
        EXPECT_EQ(set->execute(w, name, nullptr).text(),
                  std::string("template: no template \"") + name +
                      "\" associated with template \"x.tmpl\"");
        EXPECT_EQ(w.writes, 0);
    }
}

TEST(Execute, PreparationFaults) {
    struct Case {
        const char* label;
        std::string_view text;
        const char* error;
    };
    const Case cases[] = {
        {"undefined inclusion", "{{ define \"a\" }}\n<p>{{ template \"nope\" }}</p>{{ end }}",
         "template: x.tmpl:2: template \"a\" includes \"nope\", which is not defined"},
        {"self-inclusion", "{{ define \"a\" }}{{ template \"a\" }}{{ end }}",
         "template: x.tmpl:1: inclusion cycle: \"a\" -> \"a\""},
        {"cycle of two",
         "{{ define \"a\" }}{{ template \"b\" }}{{ end }}\n"
         "{{ define \"b\" }}\n{{ template \"a\" }}{{ end }}",
         "template: x.tmpl:3: inclusion cycle: \"a\" -> \"b\" -> \"a\""},
        {"cycle further down",
         "{{ define \"a\" }}{{ template \"b\" }}{{ end }}"
         "{{ define \"b\" }}{{ template \"c\" }}{{ end }}"
         "{{ define \"c\" }}{{ template \"b\" }}{{ end }}",
         "template: x.tmpl:1: inclusion cycle: \"b\" -> \"c\" -> \"b\""},
        {"fault of an included template",
         "{{ define \"a\" }}{{ template \"b\" }}{{ end }}\n"
         "{{ define \"b\" }}{{ template \"nope\" }}{{ end }}",
         "template: x.tmpl:2: template \"b\" includes \"nope\", which is not defined"},
        {"inside a double-quoted value",
         "{{ define \"a\" }}<a href=\"{{ template \"x\" }}\">{{ end }}"
         "{{ define \"x\" }}/{{ end }}",
         "template: x.tmpl:1: template \"a\" includes \"x\" inside a quoted attribute value; "
         "an inclusion must stand in text"},
        {"inside a single-quoted value",
         "{{ define \"a\" }}<a href='{{ template \"x\" }}'>{{ end }}"
         "{{ define \"x\" }}/{{ end }}",
         "template: x.tmpl:1: template \"a\" includes \"x\" inside a quoted attribute value; "
         "an inclusion must stand in text"},
        {"inside a tag",
         "{{ define \"a\" }}<a\n{{ template \"x\" }}>{{ end }}{{ define \"x\" }}{{ end }}",
         "template: x.tmpl:2: template \"a\" includes \"x\" inside a tag; "
         "an inclusion must stand in text"},
        {"inside a comment",
         "{{ define \"a\" }}<!-- {{ template \"x\" }} -->{{ end }}{{ define \"x\" }}{{ end }}",
         "template: x.tmpl:1: template \"a\" includes \"x\" inside a comment; "
         "an inclusion must stand in text"},
        {"ends inside a tag", "{{ define \"a\" }}\n<p\n{{ end }}",
         "template: x.tmpl:3: template \"a\" ends inside a tag"},
        {"ends inside a value", "{{ define \"a\" }}<p title=\"x>{{ end }}",
         "template: x.tmpl:1: template \"a\" ends inside a quoted attribute value"},
        {"ends inside a comment", "{{ define \"a\" }}<!-- <p> {{ end }}",
         "template: x.tmpl:1: template \"a\" ends inside a comment"},
        {"included template ends inside a tag",
         "{{ define \"a\" }}<p>{{ template \"x\" }}</p>{{ end }}{{ define \"x\" }}<b{{ end }}",
         "template: x.tmpl:1: template \"x\" ends inside a tag"},
    };
    for (const Case& c : cases) {
        auto set = parse(c.text);
        ASSERT_TRUE(set) << c.label;
        // A new writer for each case, so the zero count below belongs to this case alone.
        RecordingWriter w;
        EXPECT_EQ(set->execute(w, "a", nullptr).text(), c.error) << c.label;
        EXPECT_EQ(w.writes, 0) << c.label;
    }
}

TEST(Execute, TextContextsThatAllowInclusion) {
    struct Case {
        const char* label;
        std::string_view before;
        std::string_view after;
    };
    // These pin down what does not open or close a tag: a ">" inside a quoted value leaves the tag
    // open until the real one, "<p" inside a comment starts nothing, a "<" followed by a blank or
    // by the inclusion itself is plain text, and quotes in text do not begin a value.
    const Case cases[] = {
        {"after a closed tag", "<p title=\"a>b\" id='c>d'>", "</p>"},
        {"after a document type", "<!DOCTYPE html>\n", ""},
        {"after a closed comment", "<!-- <p --> ", ""},
        {"after a lone <", "a < b ", ""},
        {"after a trailing <", "a <", ""},
        {"quote outside a tag", "it's \"quoted\" ", ""},
    };
    for (const Case& c : cases) {
        const std::string text = "{{ define \"a\" }}" + std::string(c.before) +
                                 "{{ template \"x\" }}" + std::string(c.after) +
                                 "{{ end }}{{ define \"x\" }}X{{ end }}";
        auto set = parse(text);
        ASSERT_TRUE(set) << c.label;
        RecordingWriter w;
        Error e = set->execute(w, "a", nullptr);
        EXPECT_FALSE(e) << c.label << ": " << e.text();
        // The surrounding text must also come out byte for byte, with only the inclusion replaced
        // by "X".
        EXPECT_EQ(w.out, std::string(c.before) + "X" + std::string(c.after)) << c.label;
    }
}

TEST(Execute, FailedPreparationIsKept) {
    // "a" and "b" include each other, so preparing either one meets the cycle; "ok" has no part in
    // it.
    auto set = parse(
        "{{ define \"a\" }}{{ template \"b\" }}{{ end }}"
        "{{ define \"b\" }}{{ template \"a\" }}{{ end }}"
        "{{ define \"ok\" }}fine{{ end }}");
    ASSERT_TRUE(set);
    // One writer serves all the runs below, so the later zero count covers every failed execution
    // together.
    RecordingWriter w;
    const Error first = set->execute(w, "a", nullptr);
    ASSERT_TRUE(first);
    for (int round = 0; round < 3; ++round) {
        const Error again = set->execute(w, "a", nullptr);
        // Compares the objects and not the texts, since a second preparation could produce an
        // equal message.
        EXPECT_EQ(again.get(), first.get());  // the kept error, not a new preparation
    }
    // "b" failed during the same preparation and keeps its own outcome.
    const Error b = set->execute(w, "b", nullptr);
    // Against the error of "a" only the text is compared; the next line then requires that "b"
    // returns one and the same object each time.
    EXPECT_EQ(b.text(), first.text());
    EXPECT_EQ(set->execute(w, "b", nullptr).get(), b.get());
    EXPECT_EQ(w.writes, 0);
    // Other templates of the set are untouched.
    EXPECT_FALSE(set->execute(w, "ok", nullptr));
    // The exact text also shows that none of the failures before it left anything in the writer.
    EXPECT_EQ(w.out, "fine");
}

TEST(Execute, TemplateIncludingAFailedOneFailsToo) {
    auto set = parse(
        "{{ define \"bad\" }}<p{{ end }}"
        "{{ define \"page\" }}{{ template \"bad\" }}{{ end }}");
    ASSERT_TRUE(set);
    RecordingWriter w;
    // Executed first, so that "page" meets a template whose preparation has already failed, unlike
    // the earlier cases where the fault is found while preparing the including one.
    const Error bad = set->execute(w, "bad", nullptr);
    ASSERT_TRUE(bad);
    // The message must be the one for "bad", without any mention of "page" being wrapped around
    // it.
    EXPECT_EQ(set->execute(w, "page", nullptr).text(), bad.text());
    EXPECT_EQ(w.writes, 0);
}

}  // namespace
}  // namespace ruelle::tmpl
