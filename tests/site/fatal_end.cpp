/*
 * Judges a finished child by its exit status, its standard error and the shape of its output, and
 * only then by the text of its last line. The first check that fails returns at once, with what
 * the child wrote as the explanation. The errno wording is built separately, for callers that put
 * it in the message they expect.
 */
#include "fatal_end.hpp"

#include <cctype>
#include <cstring>
#include <string>

#include "harness.hpp"

namespace site {

testing::AssertionResult endedWithFatalLine(ChildProcess& child, const std::regex& message) {
    std::optional<ExitStatus> status = child.waitExit(kStartTimeout);
    if (!status) return testing::AssertionFailure() << "still running; output: " << child.out();
    std::string out = child.out();
    if (*status != ExitStatus::ofCode(1)) {
        return testing::AssertionFailure()
               << "ended by " << describe(*status) << "; output: " << out
               << "; standard error: " << child.err();
    }
    if (!child.err().empty()) {
        return testing::AssertionFailure() << "standard error: " << child.err();
    }
    if (out.find("started on") != std::string::npos) {
        return testing::AssertionFailure() << "a started line: " << out;
    }
    // The banner's nine lines, then the fatal line, the last.
    std::size_t lines = 0;
    // A newline that ends the output does not move this: "a\nb\n" counts two lines and leaves it
    // at 2, the start of "b".
    std::size_t lastStart = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '\n') continue;
        ++lines;
        if (i + 1 < out.size()) lastStart = i + 1;
    }
    // Ten newlines followed by an unfinished line would also count as ten, hence the second
    // condition.
    if (lines != 10 || !out.ends_with("\n")) {
        return testing::AssertionFailure()
               << lines << " lines, not the banner and one more: " << out;
    }
    static const std::regex kFatal(
        R"re(\{"time":"[^"]+","level":"FATAL","prefix":"ruelle","file":"server\.cpp",)re"
        R"re("line":"[0-9]+","message":"(.*)"\}\n)re");
    std::string last = out.substr(lastStart);
    std::smatch m;
    if (!std::regex_match(last, m, kFatal)) {
        return testing::AssertionFailure() << "the last line is not a fatal line: " << last;
    }
    // This is the message as it stands inside the JSON, with any escapes left undecoded.
    std::string text = m[1].str();
    if (!std::regex_match(text, message)) {
        return testing::AssertionFailure() << "unexpected fatal message: " << text;
    }
    return testing::AssertionSuccess();
}

std::string systemText(int code) {
    std::string text = std::strerror(code);
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace site
