/*
 * Checks the records ServerLog builds from a level, a message, a call site and a time, and how
 * they reach the output through a LineQueue. Tests of the exact text call format() with a fixed
 * instant and write nothing. Tests of writing send the output to an unnamed temporary file and
 * read it back, with the fatal cases run in a child process because fatal() ends it. The fixture
 * fixes the zone to UTC, on which the expected time text depends.
 */
#include "ruelle/log/server_log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "log/time_zone.hpp"
#include "support/files.hpp"

namespace {

using ruelle::log::Level;
using ruelle::log::LineQueue;
using ruelle::log::ServerLog;

constexpr std::int64_t kSecond = 1'000'000'000;
// 2026-12-31T08:50:22Z and a fraction with a trailing zero.
constexpr std::int64_t kInstant = 1798707022 * kSecond + 123456780;

// A descriptor that is no terminal, for a logger that only formats.
class DevNull {
public:
    DevNull() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    ~DevNull() { ::close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_;
};

// The process's time zone set to UTC for one test, and put back afterwards.
class ServerLogLine : public testing::Test {
protected:
    void SetUp() override { timeZone_.set("UTC0"); }

    // Lives in the fixture, so the descriptor is still open when a test's local queue is
    // destroyed.
    DevNull devNull_;

private:
    ruelle::log::testing::TimeZoneOverride timeZone_;
};

// The record holds the line number as a quoted string, hence text and not an integer.
std::string lineText(const std::source_location& where) { return std::to_string(where.line()); }

TEST_F(ServerLogLine, ExactShape) {
    // The queue is never started: it is needed here for its descriptor, from which the logger
    // decides about colour.
    LineQueue output(devNull_.fd());
    ServerLog log("ruelle", output);
    ASSERT_FALSE(log.colour());
    // Captured once and passed to format(), so the expected line number does not depend on where
    // the call below stands.
    const auto where = std::source_location::current();
    EXPECT_EQ(
        log.format(Level::Fatal, "listen tcp :8080: bind: address already in use", where, kInstant),
        R"({"time":"2026-12-31T08:50:22.12345678Z","level":"FATAL","prefix":"ruelle",)"
        R"("file":"server_log_test.cpp","line":")" +
            lineText(where) +
            R"(","message":"listen tcp :8080: bind: address already in use"})"
            "\n");
}

TEST_F(ServerLogLine, ErrorLevelIsPlainOffATerminal) {
    LineQueue output(devNull_.fd());
    ServerLog log("tag", output);
    const auto where = std::source_location::current();
    // A whole second, so the time has no fraction at all.
    EXPECT_EQ(log.format(Level::Error, "write: broken pipe", where, 1798707022 * kSecond),
              R"({"time":"2026-12-31T08:50:22Z","level":"ERROR","prefix":"tag",)"
              R"("file":"server_log_test.cpp","line":")" +
                  lineText(where) +
                  R"(","message":"write: broken pipe"})"
                  "\n");
}

// Only the message is quoted: what it holds never breaks out of its quotes.
TEST_F(ServerLogLine, MessageQuoting) {
    // Some literals are split because a hex escape takes in all hex digits that follow: \x01b
    // would be read as one character.
    const struct {
        const char* name;
        std::string_view message;
        std::string_view quoted;
    } cases[] = {
        {"quote", R"(say "hi")", R"(say \"hi\")"},
        {"backslash", R"(C:\dir)", R"(C:\\dir)"},
        {"line end", "two\nlines", R"(two\nlines)"},
        {"accented letters", "Union Étudiante, café", "Union Étudiante, café"},
        {"not printable",
         "a\xc2\xa0"
         "b",
         R"(a\u00a0b)"},
        {"control byte",
         "a\x01"
         "b",
         R"(a\x01b)"},
        {"invalid byte",
         "a\xff"
         "b",
         R"(a\xffb)"},
    };
    LineQueue output(devNull_.fd());
    ServerLog log("ruelle", output);
    const auto where = std::source_location::current();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = log.format(Level::Error, c.message, where, kInstant);
        // Starts at the end of the line field and runs to the LF, so an unescaped quote or a wrong
        // ending in the message makes the comparison fail.
        std::string tail = R"(","message":")" + std::string(c.quoted) + "\"}\n";
        ASSERT_TRUE(line.ends_with(tail)) << line;
        // The first LF must also be the last character, which fails if the message's own line end
        // gets through raw.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only";
    }
}

// A pseudo-terminal's slave side, to stand for standard output on a terminal.
class Terminal {
public:
    Terminal() { ok_ = ::openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0; }
    ~Terminal() {
        // The descriptors are set only if openpty() succeeded; otherwise there is nothing to
        // close.
        if (ok_) {
            ::close(master_);
            ::close(slave_);
        }
    }
    bool ok() const { return ok_; }
    int slave() const { return slave_; }

private:
    bool ok_ = false;
    int master_ = -1;
    int slave_ = -1;
};

TEST_F(ServerLogLine, LevelColouredOnATerminal) {
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    LineQueue output(terminal.slave());
    ServerLog log("ruelle", output);
    ASSERT_TRUE(log.colour());
    const auto where = std::source_location::current();
    std::string error = log.format(Level::Error, "m", where, kInstant);
    // 31 selects red and 0 resets; the fatal level below adds 4, underline. The quotes stay
    // outside the coloured part.
    EXPECT_NE(error.find(R"("level":")"
                         "\x1b[31mERROR\x1b[0m"
                         R"(",)"),
              std::string::npos)
        << error;
    std::string fatal = log.format(Level::Fatal, "m", where, kInstant);
    EXPECT_NE(fatal.find(R"("level":")"
                         "\x1b[31;4mFATAL\x1b[0m"
                         R"(",)"),
              std::string::npos)
        << fatal;
    // Nothing but the level is coloured.
    EXPECT_EQ(fatal.find('\x1b'), fatal.find("\x1b[31;4m"));
    // The last escape character is the reset after the level, so none appears in the message or
    // the closing part.
    EXPECT_EQ(fatal.rfind('\x1b'), fatal.find("\x1b[0m"));
}

// An unnamed file that a logger writes into and a test reads back.
class LogFile {
public:
    // mkostemp() writes the chosen name into its argument, so this must be a writable array. Once
    // unlinked, the file lives on until its last descriptor is closed.
    LogFile() {
        char name[] = "/tmp/server-log-test-XXXXXX";
        fd_ = ::mkostemp(name, O_CLOEXEC);
        ::unlink(name);
    }
    ~LogFile() { ::close(fd_); }
    int fd() const { return fd_; }
    std::string text() const { return wire::readWholeFile(fd_); }

private:
    int fd_ = -1;
};

TEST_F(ServerLogLine, ErrorWritesOneLineNamingItsCaller) {
    LogFile file;
    // Without start() a line is written before error() returns, so the file can be read while the
    // queue still exists.
    LineQueue output(file.fd());
    ServerLog log("ruelle", output);
    // The call must stay on the very next line, or the expected number is wrong.
    const int line = __LINE__ + 1;
    log.error("client gone");
    // The raw string runs on past the line break, so the pattern ends in an LF. regex_match()
    // needs the whole file to fit, which rules out a second line.
    std::regex form(R"(\{"time":"[^"]+","level":"ERROR","prefix":"ruelle",)"
                    R"("file":"server_log_test\.cpp","line":")" +
                    std::to_string(line) + R"(","message":"client gone"\}
)");
    EXPECT_TRUE(std::regex_match(file.text(), form)) << file.text();
}

TEST_F(ServerLogLine, FatalWritesItsLineThenExitsWithStatus1) {
    LogFile file;
    LineQueue output(file.fd());
    ServerLog log("ruelle", output);
    const std::string_view message = "listen tcp :8080: bind: address already in use";
    const int line = __LINE__ + 1;
    // The child inherits the open file by fork, which lets the parent read what it wrote. This
    // relies on googletest's fast death-test style; the threadsafe style runs the binary again,
    // and the child would make a file of its own.
    EXPECT_EXIT(log.fatal(message), testing::ExitedWithCode(1), "");
    std::string text = file.text();
    // The time is the real one here, so only the text before and after it is compared.
    EXPECT_TRUE(text.starts_with(R"({"time":")")) << text;
    EXPECT_TRUE(text.ends_with(
        R"(","level":"FATAL","prefix":"ruelle","file":"server_log_test.cpp","line":")" +
        std::to_string(line) + R"(","message":")" + std::string(message) + "\"}\n"))
        << text;
}

// The fatal line waits for the lines queued ahead of it, then the process
// ends: none of them is lost, and it comes last.
TEST_F(ServerLogLine, FatalComesAfterTheLinesQueuedAheadOfIt) {
    LogFile file;
    constexpr int kQueued = 2000;
    // The queue is created and started inside the child because a fork copies only the calling
    // thread; a writer thread started earlier would not exist there. Status 3 keeps a failed start
    // apart from the expected 1.
    EXPECT_EXIT(
        {
            LineQueue output(file.fd());
            if (output.start()) std::_Exit(3);
            ServerLog log("ruelle", output);
            for (int i = 0; i < kQueued; ++i) log.error("queued " + std::to_string(i));
            log.fatal("the end");
        },
        testing::ExitedWithCode(1), "");
    std::string text = file.text();
    std::size_t start = 0;
    // Runs once more than kQueued: the extra round, i == kQueued, expects the fatal line.
    for (int i = 0; i <= kQueued; ++i) {
        std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "only " << i << " lines";
        std::string_view line(text.data() + start, end - start);
        const std::string tail = i < kQueued ? "queued " + std::to_string(i) : "the end";
        EXPECT_TRUE(line.ends_with(R"("message":")" + tail + "\"}")) << line;
        EXPECT_NE(line.find(i < kQueued ? R"("level":"ERROR")" : R"("level":"FATAL")"),
                  std::string_view::npos)
            << line;
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "nothing after the fatal line";
}

// Lines written from many threads at once never interleave, even lines
// longer than what one write to a pipe keeps whole: written at once before
// the output starts, and queued (through a bound that makes writers wait)
// after.
TEST_F(ServerLogLine, ConcurrentLinesStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 50;
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "written at once");
        // Declared outside the block below, so the descriptor outlives the queue, which still
        // writes while it is being destroyed.
        LogFile file;
        {
            // 32 KiB holds at most five of these lines of over 6000 bytes, fewer than the eight
            // writers offer at once.
            LineQueue output(file.fd(), 32 * 1024);
            if (queued) {
                ASSERT_FALSE(output.start());
            }
            ServerLog log("ruelle", output);
            std::vector<std::thread> writers;
            for (int t = 0; t < kThreads; ++t) {
                writers.emplace_back([&log, t] {
                    // Each thread repeats a single letter, so a piece of another thread's line
                    // shows up as a second letter in the body.
                    std::string message(6000, static_cast<char>('a' + t));
                    for (int i = 0; i < kLinesPerThread; ++i) log.error(message);
                });
            }
            for (auto& w : writers) w.join();
        }  // what is still queued is written before the output goes

        std::string text = file.text();
        std::size_t lines = 0;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            ASSERT_NE(end, std::string::npos);
            std::string_view line(text.data() + start, end - start);
            auto message = line.find(R"("message":")");
            ASSERT_NE(message, std::string_view::npos) << "line " << lines;
            // 11 is the length of the text searched for above, from the quote before message to
            // the one that opens its value.
            std::string_view body = line.substr(message + 11, 6000);
            ASSERT_EQ(body.find_first_not_of(body.front()), std::string_view::npos)
                << "line " << lines << " is mixed";
            // The closing quote and brace must follow directly, so the body is neither longer nor
            // shorter than 6000 bytes.
            EXPECT_TRUE(line.substr(message + 11 + 6000) == "\"}") << "line " << lines;
            ++lines;
            start = end + 1;
        }
        // 8 threads with 50 lines each make 400; a lost or doubled line changes the count.
        EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLinesPerThread));
    }
}

}  // namespace
