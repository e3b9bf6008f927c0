// The process as its operator sees it: what start-up writes to standard
// output and standard error, off and on a terminal; the fatal line and exit
// status when the port is taken; the end by a signal; and the content sets
// whose templates cannot be parsed, which stop the process before it listens.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "harness.hpp"
#include "ruelle/web/identity.hpp"

namespace site {
namespace {

using ruelle::web::kName;
using ruelle::web::kVersion;
using ruelle::web::kWebAddress;

constexpr std::string_view kEsc = "\x1b";

// Splits into lines that keep their "\n", so that a caller can tell a finished line from a cut
// one: "a\nb" gives "a\n" and "b". Empty text gives no lines.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));  // an unterminated last line
            break;
        }
        lines.emplace_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

// The escape for `code`, the text, then the reset: coloured("32", "x") is ESC[32mx followed by
// ESC[0m.
std::string coloured(std::string_view code, std::string_view text) {
    return std::string(kEsc) + "[" + std::string(code) + "m" + std::string(text) +
           std::string(kEsc) + "[0m";
}

std::string startedLine(bool terminal) {
    return "⇨ http server started on " +
           (terminal ? coloured("32", listenAddress()) : listenAddress()) + "\n";
}

// The banner: nine lines, an empty one first, the version at the end of the
// fifth and the web address alone on the seventh, coloured on a terminal.
testing::AssertionResult isBanner(const std::vector<std::string>& lines, bool terminal) {
    // Guards the fixed indexes below. More than nine lines are accepted, since callers pass the
    // whole output, in which the started line or the fatal line comes tenth.
    if (lines.size() < 9) {
        return testing::AssertionFailure() << "only " << lines.size() << " lines";
    }
    for (std::size_t i = 0; i < 9; ++i) {
        if (!lines[i].ends_with("\n")) return testing::AssertionFailure() << "line " << i + 1;
    }
    if (lines[0] != "\n") return testing::AssertionFailure() << "line 1 is not empty";
    std::string version = terminal ? coloured("31", kVersion) : std::string(kVersion);
    // The space in front keeps a longer word that merely ends in the same characters from passing
    // as the version.
    if (!lines[4].ends_with(" " + version + "\n")) {
        return testing::AssertionFailure() << "line 5 does not end with the version: " << lines[4];
    }
    std::string address = terminal ? coloured("34", kWebAddress) : std::string(kWebAddress);
    if (lines[6] != address + "\n") {
        return testing::AssertionFailure() << "line 7 is not the web address: " << lines[6];
    }
    // Indexes of lines that must be free of colour. Index 0 is known to be a bare newline by now,
    // and 4 and 6 are the version and address lines, which may have it.
    for (std::size_t i : {1, 2, 3, 5, 7, 8}) {
        if (lines[i].find(kEsc) != std::string::npos) {
            return testing::AssertionFailure() << "colour on line " << i + 1;
        }
    }
    return testing::AssertionSuccess();
}

std::string withoutColour(std::string text) {
    // Matches sequences such as ESC[31;4m: ESC, a bracket, digits and semicolons, then m. Static,
    // so the pattern is compiled once.
    static const std::regex kColour("\x1b\\[[0-9;]*m");
    return std::regex_replace(text, kColour, "");
}

// Something of our own that holds port 8080, as another server would.
class PortHolder {
public:
    // Reports nothing itself; held() tells the result. If socket() fails, fd_ is -1, the calls
    // after it fail as well and held_ stays false.
    PortHolder() {
        bool ipv6 = hostHasIpv6();
        fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Connections of earlier tests may linger on the port; a listening
        // socket still keeps every other one off it.
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        int rc;
        if (ipv6) {
            // With IPV6_V6ONLY off the one socket takes IPv4 connections too, so the port is held
            // for both families.
            int off = 0;
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_any;
            a.sin6_port = htons(kPort);
            rc = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            a.sin_port = htons(kPort);
            rc = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        held_ = rc == 0 && ::listen(fd_, 16) == 0;
    }
    ~PortHolder() { ::close(fd_); }
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Seconds between the RFC 3339 time and now.
std::optional<long> secondsFromNow(const std::string& rfc3339) {
    // Groups 1 to 6 are the date and time, 7 is the whole zone, and 8 to 10 are its sign, hours
    // and minutes, unset for Z. The fraction is matched but not captured, so it is dropped.
    static const std::regex kParts(
        R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.\d+)?(Z|([+-])(\d{2}):(\d{2})))");
    std::smatch m;
    if (!std::regex_match(rfc3339, m, kParts)) return std::nullopt;
    std::tm t{};
    t.tm_year = std::stoi(m[1]) - 1900;
    t.tm_mon = std::stoi(m[2]) - 1;
    t.tm_mday = std::stoi(m[3]);
    t.tm_hour = std::stoi(m[4]);
    t.tm_min = std::stoi(m[5]);
    t.tm_sec = std::stoi(m[6]);
    long offset = 0;
    if (m[7] != "Z") {
        // +05:30 gives (5 * 60 + 30) * 60 = 19800 seconds, and -03:00 gives -10800.
        offset = (std::stol(m[9]) * 60 + std::stol(m[10])) * 60 * (m[8] == "-" ? -1 : 1);
    }
    // timegm reads the fields as UTC, whatever the zone of the test process. Local time is ahead
    // of UTC by the offset, so the offset is subtracted: 12:00+05:30 becomes 06:30 UTC.
    long at = static_cast<long>(::timegm(&t)) - offset;
    // Positive when the given time lies in the future.
    return at - static_cast<long>(std::time(nullptr));
}

// The line of the one call of the fatal operation in the server's source.
int fatalCallLine() {
    // Read at run time, so the expected number follows edits to the server's source. The result is
    // 0 when no line has the call or the file cannot be opened.
    std::ifstream source(QUOREL_SERVER_SOURCE);
    std::string line;
    int number = 0;
    int found = 0;
    while (std::getline(source, line)) {
        ++number;
        if (line.find(".fatal(") != std::string::npos) {
            if (found != 0) return -1;  // more than one: no single answer
            found = number;
        }
    }
    return found;
}

// Gives a test a process of its own instead of the shared server. These processes want the same
// port, so one must be gone before the next starts; TearDown sees to that even when an assertion
// ended the test early.
class Startup : public testing::Test {
protected:
    void TearDown() override {
        if (child_) {
            // SIGKILL cannot be caught, so the port becomes free however the test left the server.
            child_->stop(SIGKILL, kStopTimeout);
            child_.reset();
        }
    }

    // The reference points into child_ and is good until TearDown or another call of start.
    ChildProcess& start(const std::string& path, LaunchOptions options = underTest()) {
        child_.emplace(startProgram(path, options));
        return *child_;
    }

    // What a plain start writes to a file, once the server listens. Asked
    // for before a test starts its own server, since both need the port.
    static const std::string& plainOutput() {
        // Runs once per test program, on first use, and the text is kept for later callers. The
        // checks inside are not fatal ones, because a fatal check returns without a value and this
        // lambda must return a string.
        static const std::string output = [] {
            ChildProcess server = startProgram(QUOREL_BINARY);
            EXPECT_TRUE(waitUntilListening(server));
            // An open port does not prove that the started line has been written, so both are
            // waited for.
            EXPECT_TRUE(server.waitForOut("\n⇨", kStartTimeout));
            std::string out = server.out();
            server.stop(SIGTERM, kStopTimeout);
            return out;
        }();
        return output;
    }

    std::optional<ChildProcess> child_;
};

TEST_F(Startup, OutputToAFile) {
    ChildProcess& server = start(QUOREL_BINARY);
    ASSERT_TRUE(waitUntilListening(server)) << server.out() << server.err();
    ASSERT_TRUE(server.waitForOut(startedLine(false), kStartTimeout)) << server.out();

    std::string out = server.out();
    std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 10u) << out;
    EXPECT_TRUE(isBanner(lines, false)) << out;
    EXPECT_EQ(lines[9], startedLine(false));
    EXPECT_EQ(out.find(kEsc), std::string::npos) << "a colour escape off a terminal";
    EXPECT_EQ(server.err(), "");

    // Still serving, and writing nothing more.
    Reply r = fetch("/static/general.css");
    EXPECT_EQ(r.status, 200) << r.failure;
    EXPECT_TRUE(server.running());
    // Compared after a request has been served, so a log line per request would show up here.
    EXPECT_EQ(server.out(), out);
}

TEST_F(Startup, OutputToATerminal) {
    const std::string& plain = plainOutput();
    ChildProcess& server = start(QUOREL_BINARY, underTest(Stdout::Terminal));
    ASSERT_TRUE(waitUntilListening(server)) << server.out() << server.err();
    ASSERT_TRUE(server.waitForOut(startedLine(true), kStartTimeout)) << server.out();

    std::string out = server.out();
    std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 10u) << out;
    EXPECT_TRUE(isBanner(lines, true)) << out;
    EXPECT_EQ(lines[9], startedLine(true));
    EXPECT_EQ(server.err(), "");
    // The colours are the only difference from the output to a file.
    EXPECT_EQ(withoutColour(out), plain);
}

TEST_F(Startup, ArgumentsChangeNothing) {
    const std::string& plain = plainOutput();
    LaunchOptions options = underTest();
    // A program that read its arguments might move to port 9090 or print help; the unchanged
    // output and the reply to fetch show that neither happened.
    options.args = {"--port", "9090", "-h", "--help", "serve"};
    ChildProcess& server = start(QUOREL_BINARY, options);
    ASSERT_TRUE(waitUntilListening(server)) << server.out() << server.err();
    ASSERT_TRUE(server.waitForOut(startedLine(false), kStartTimeout)) << server.out();
    EXPECT_EQ(server.out(), plain);
    EXPECT_EQ(server.err(), "");
    EXPECT_EQ(fetch("/v1").status, 200);
}

struct PortTakenCase {
    const char* name;
    Stdout out;
    const char* timeZone;  // for the child; null: inherited
    const char* offset;    // the offset that zone gives; null: any
};

// Test parameters show as their case name.
void PrintTo(const PortTakenCase& c, std::ostream* os) { *os << c.name; }

class PortTaken : public Startup, public testing::WithParamInterface<PortTakenCase> {};

TEST_P(PortTaken, FatalLineAndExitStatus1) {
    const PortTakenCase& c = GetParam();
    // Declared before the server starts and destroyed at the end of the test, so the port stays
    // taken for the server's whole attempt.
    PortHolder holder;
    ASSERT_TRUE(holder.held()) << "port " << kPort << " is not free for the test";
    LaunchOptions options = underTest(c.out);
    if (c.timeZone != nullptr) options.env.push_back(std::string("TZ=") + c.timeZone);
    ChildProcess& server = start(QUOREL_BINARY, options);

    std::optional<ExitStatus> status = server.waitExit(kStartTimeout);
    ASSERT_TRUE(status) << "still running; output: " << server.out();
    EXPECT_EQ(*status, ExitStatus::ofCode(1)) << describe(*status);
    EXPECT_EQ(server.err(), "");

    const bool terminal = c.out == Stdout::Terminal;
    std::string out = server.out();
    std::vector<std::string> lines = linesOf(out);
    // The fatal line takes the tenth place, where the started line would be.
    ASSERT_EQ(lines.size(), 10u) << out;
    EXPECT_TRUE(isBanner(lines, terminal)) << out;
    EXPECT_EQ(out.find("started on"), std::string::npos);

    std::string level = terminal ? coloured("31;4", "FATAL") : "FATAL";
    // time (date, time of day, fraction without trailing zeros, zone), then
    // the line number; everything else is fixed.
    std::string levelPattern = std::regex_replace(level, std::regex(R"([\[\]])"), R"(\$&)");
    // On a terminal the level contains "[", which would open a character class, so its brackets
    // were given a backslash above. The groups are 1 date and time, 2 fraction, 3 zone and 4 line
    // number. The fraction has one to nine digits and must not end in 0: .25 matches, .250 does
    // not, and a whole second has none.
    std::regex fatal(R"re(\{"time":"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}))re"
                     R"re((\.[0-9]{0,8}[1-9])?(Z|[+-][0-9]{2}:[0-9]{2})","level":")re" +
                     levelPattern + R"re(","prefix":")re" + std::string(kName) +
                     R"re(","file":"server\.cpp","line":"([0-9]+)",)re"
                     R"re("message":"listen tcp :8080: bind: address already in use"\}\n)re");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[9], m, fatal)) << lines[9];
    std::string time = m[1].str() + m[2].str() + m[3].str();
    if (c.offset != nullptr) {
        EXPECT_EQ(m[3].str(), c.offset) << time;
    }
    std::optional<long> skew = secondsFromNow(time);
    ASSERT_TRUE(skew) << time;
    // Two minutes leave room for a slow run and still catch a wrong zone: UTC time marked +05:30
    // would be 19800 seconds off.
    EXPECT_LT(std::labs(*skew), 120) << time << " is not the local time of now";
    EXPECT_EQ(std::stoi(m[4].str()), fatalCallLine()) << "the line of the fatal call in server.cpp";
}

// POSIX TZ strings count the offset westwards, with the sign opposite to RFC 3339: QRL-5:30 lies
// east of UTC and is written +05:30, while QRL+3 is written -03:00. Such strings carry their own
// offset, so the test needs no time zone database.
INSTANTIATE_TEST_SUITE_P(
    Output, PortTaken,
    testing::Values(PortTakenCase{"File", Stdout::File, nullptr, nullptr},
                    PortTakenCase{"FileEastOfUtc", Stdout::File, "QRL-5:30", "+05:30"},
                    PortTakenCase{"FileWestOfUtc", Stdout::File, "QRL+3", "-03:00"},
                    PortTakenCase{"FileUtc", Stdout::File, "UTC0", "Z"},
                    PortTakenCase{"Terminal", Stdout::Terminal, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A write to a pipe without a reader raises SIGPIPE, whose default action ends the process. The
// test therefore expects a death by signal and not an exit status, with no open port left behind.
TEST_F(Startup, StandardOutputWithoutReaderEndsByBrokenPipe) {
    ChildProcess& server = start(QUOREL_BINARY, underTest(Stdout::PipeNoReader));
    std::optional<ExitStatus> status = server.waitExit(kStartTimeout);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, ExitStatus::ofSignal(SIGPIPE)) << describe(*status);
    EXPECT_EQ(server.err(), "");
    EXPECT_FALSE(acceptsConnections());
}

class EndingSignal : public Startup, public testing::WithParamInterface<int> {};

TEST_P(EndingSignal, EndsAtOnceWithoutFatalLine) {
    const int signal = GetParam();
    const std::string& plain = plainOutput();
    ChildProcess& server = start(QUOREL_BINARY);
    ASSERT_TRUE(waitUntilListening(server)) << server.out() << server.err();
    ASSERT_TRUE(server.waitForOut(startedLine(false), kStartTimeout));

    // A client in the middle of a persistent connection does not hold it up.
    Client idle(kPort);
    // Reading the reply first leaves the connection open and idle when the signal comes.
    ASSERT_TRUE(idle.send(request("GET", "/v1")));
    ASSERT_EQ(idle.readReply().status, 200);

    ASSERT_EQ(::kill(server.pid(), signal), 0);
    std::optional<ExitStatus> status = server.waitExit(std::chrono::milliseconds(3000));
    ASSERT_TRUE(status) << "still running after the signal";
    // The process must die of the signal itself; a handler that caught it and called exit would
    // give an exit code and fail here.
    EXPECT_EQ(*status, ExitStatus::ofSignal(signal)) << describe(*status);
    EXPECT_EQ(server.out(), plain) << "nothing after the started line";
    EXPECT_EQ(server.err(), "");
    EXPECT_TRUE(idle.closedByPeer());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             // Readable names in place of signal numbers; the default stands for
                             // SIGTERM, the one value left.
                             switch (info.param) {
                                 case SIGINT:
                                     return std::string("Interrupt");
                                 case SIGHUP:
                                     return std::string("HangUp");
                                 default:
                                     return std::string("Terminate");
                             }
                         });

// Programs built from content sets whose templates cannot be parsed.
struct BrokenContentCase {
    const char* name;
    const char* binary;
    const char* reportStart;  // a regular expression for the first line of standard error
};

// Test parameters show as their case name.
void PrintTo(const BrokenContentCase& c, std::ostream* os) { *os << c.name; }

class BrokenContent : public Startup, public testing::WithParamInterface<BrokenContentCase> {};

TEST_P(BrokenContent, PanicsBeforeListening) {
    const BrokenContentCase& c = GetParam();
    ChildProcess& program = start(c.binary);
    bool everListened = false;
    std::optional<ExitStatus> status;
    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // waitExit yields nothing while the program runs, so a round waits a millisecond and then
    // tries the port. Once the port has been seen open it is not tried again. The deadline keeps a
    // program that does not end from holding up the tests; the check after the loop then reports
    // it.
    while (!(status = program.waitExit(std::chrono::milliseconds(1))) &&
           std::chrono::steady_clock::now() < deadline) {
        everListened = everListened || acceptsConnections();
    }
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, ExitStatus::ofCode(2)) << describe(*status);
    EXPECT_FALSE(everListened || acceptsConnections()) << "port " << kPort << " was opened";
    EXPECT_EQ(program.out(), "");

    std::string err = program.err();
    std::string firstLine = err.substr(0, err.find('\n'));
    // The pattern must match the first line as a whole, not just its beginning.
    EXPECT_TRUE(std::regex_match(firstLine, std::regex(c.reportStart))) << err;
    EXPECT_EQ(sanitizerReport(err), "");
}

// The star and the dot of the literal text are escaped. UnclosedAction leaves the line number and
// the wording of the message open, but asks for a message that is not empty.
INSTANTIATE_TEST_SUITE_P(Templates, BrokenContent,
                         testing::Values(
                             BrokenContentCase{
                                 "NoTemplateFiles", QUOREL_NO_TEMPLATES_BINARY,
                                 R"(panic: template: pattern matches no files: `html/\*\.tmpl`)"},
                             BrokenContentCase{"UnclosedAction", QUOREL_BROKEN_TEMPLATE_BINARY,
                                               R"(panic: template: broken\.tmpl:[0-9]+: \S.*)"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace site
