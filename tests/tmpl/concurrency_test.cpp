// Many threads at the first execution of the same templates.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "ruelle/tmpl/template_set.hpp"

namespace ruelle::tmpl {
namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 50;

// "page" and "other" share "body", and "link" is reached through "head" as well as from "broken",
// where it stands inside a quoted attribute value and must make the execution fail.
constexpr std::string_view kText =
    "{{ define \"page\" }}<html>\n{{ template \"head\" }}{{ template \"body\" }}</html>\n{{ end }}"
    "{{ define \"other\" }}<main>{{ template \"body\" }}</main>{{ end }}"
    "{{ define \"head\" }}<head>{{ template \"link\" }}</head>\n{{ end }}"
    "{{ define \"body\" }}<body>text</body>\n{{ end }}"
    "{{ define \"link\" }}<link rel=\"stylesheet\">{{ end }}"
    "{{ define \"broken\" }}<a href=\"{{ template \"link\" }}\">{{ end }}";

constexpr std::string_view kPage =
    "<html>\n<head><link rel=\"stylesheet\"></head>\n<body>text</body>\n</html>\n";
constexpr std::string_view kOther = "<main><body>text</body>\n</main>";

// Runs `body(thread index)` on every thread, all released at once.
template <class Body>
void runTogether(Body body) {
    // The count must equal the number of threads started, or arrive_and_wait would never return.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it; the latch and the body are
        // captured by reference, which holds because all threads are joined before this function
        // returns.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            body(i);
        });
    }
    for (std::thread& t : threads) t.join();
}

TEST(Concurrency, FirstExecutionsOfOneTemplateAllGetTheWholeOutput) {
    auto parsed = TemplateSet::parseText("x.tmpl", kText);
    ASSERT_TRUE(parsed.ok()) << parsed.error.text();
    const TemplateSet& set = *parsed.value;
    // Each thread writes only its own element, so the vectors need no lock, and they are read
    // after the join.
    std::vector<std::string> outputs(kThreads);
    std::vector<Error> errors(kThreads);
    runTogether([&](int i) {
        for (int round = 0; round < kRounds; ++round) {
            std::string out;
            StringWriter w(out);
            errors[i] = set.execute(w, "page", nullptr);
            if (errors[i]) return;
            outputs[i] = out;
        }
    });
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_FALSE(errors[i]) << errors[i].text();
        EXPECT_EQ(outputs[i], kPage);
    }
}

TEST(Concurrency, DifferentTemplatesSharingFragments) {
    auto parsed = TemplateSet::parseText("x.tmpl", kText);
    ASSERT_TRUE(parsed.ok()) << parsed.error.text();
    const TemplateSet& set = *parsed.value;
    std::vector<int> faults(kThreads, 0);
    std::vector<const ErrorBase*> brokenErrors(kThreads, nullptr);
    runTogether([&](int i) {
        for (int round = 0; round < kRounds; ++round) {
            // Even and odd threads start with different templates and swap each round, so in round
            // 0 the shared "body" is reached through both at once.
            const bool pageFirst = (i + round) % 2 == 0;
            for (const char* name : {pageFirst ? "page" : "other", pageFirst ? "other" : "page"}) {
                std::string out;
                StringWriter w(out);
                if (set.execute(w, name, nullptr) ||
                    out != (std::string_view(name) == "page" ? kPage : kOther)) {
                    ++faults[i];
                }
            }
            std::string out;
            StringWriter w(out);
            Error broken = set.execute(w, "broken", nullptr);
            // A failing execution must return an error and leave the output empty.
            if (!broken || !out.empty()) ++faults[i];
            // Later rounds must return the very same error object as this thread's first, not just
            // an equal text.
            if (round == 0) brokenErrors[i] = broken.get();
            if (broken.get() != brokenErrors[i]) ++faults[i];
        }
    });
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(faults[i], 0) << "thread " << i;
        EXPECT_EQ(brokenErrors[i], brokenErrors[0]);  // one preparation, one kept error
    }
}

}  // namespace
}  // namespace ruelle::tmpl
