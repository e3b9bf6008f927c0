#include "site_server.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <regex>

#include "expected_site.hpp"

namespace site {
namespace {

std::optional<ChildProcess>& shared() {
    static std::optional<ChildProcess> server;
    return server;
}

// A short, readable form of some bytes for a failure message.
std::string shown(std::string_view bytes, std::size_t from = 0) {
    constexpr std::size_t kWindow = 160;
    std::string out = from > 0 ? "..." : "";
    std::size_t end = std::min(bytes.size(), from + kWindow);
    for (std::size_t i = from; i < end; ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\n') {
            out += "\\n";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b < 0x20 || b == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        } else {
            out += static_cast<char>(b);
        }
    }
    if (end < bytes.size()) out += "...";
    return "\"" + out + "\"";
}

void expectCleanEnd(ChildProcess& server, const ExitStatus& status) {
    EXPECT_EQ(status, ExitStatus::ofSignal(SIGTERM)) << "the server ended by " << describe(status);
    std::string report = sanitizerReport(server.err());
    EXPECT_EQ(report, "") << server.err();
}

class SharedServerEnvironment : public testing::Environment {
public:
    void TearDown() override { stopSharedServer(); }
};

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new SharedServerEnvironment);

}  // namespace

ChildProcess startFreshServer() {
    ChildProcess server = startProgram(QUOREL_BINARY);
    if (!waitUntilListening(server)) {
        ADD_FAILURE() << "the server did not start listening on port " << kPort << "; "
                      << (server.running() ? "still running" : "ended") << "; standard output "
                      << shown(server.out()) << "; standard error " << shown(server.err());
    }
    return server;
}

void stopServer(ChildProcess& server) {
    ExitStatus status = server.stop(SIGTERM, kStopTimeout);
    expectCleanEnd(server, status);
}

ChildProcess* sharedServer() {
    auto& server = shared();
    if (server && server->running()) return &*server;
    if (server) stopSharedServer();
    server.emplace(startFreshServer());
    if (!server->running()) return nullptr;
    return &*server;
}

void stopSharedServer() {
    auto& server = shared();
    if (!server) return;
    stopServer(*server);
    server.reset();
}

void SiteTest::SetUp() {
    server_ = sharedServer();
    ASSERT_NE(server_, nullptr) << "no server to test";
}

void SiteTest::TearDown() {
    if (server_ == nullptr) return;
    EXPECT_TRUE(server_->running()) << "the server has ended";
    std::string err = server_->err();
    EXPECT_EQ(err, "") << "the server wrote to standard error; " << sanitizerReport(err);
}

testing::AssertionResult isCurrentDate(std::string_view value) {
    static const std::regex kForm(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), ([0-3][0-9]) )"
                                  R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([0-9]{4}) )"
                                  R"(([0-2][0-9]):([0-5][0-9]):([0-6][0-9]) GMT)");
    static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::string text(value);
    std::smatch m;
    if (!std::regex_match(text, m, kForm)) {
        return testing::AssertionFailure() << "not an IMF-fixdate: " << shown(value);
    }
    std::tm t{};
    t.tm_mday = std::stoi(m[2]);
    t.tm_mon = static_cast<int>(kMonths.find(m[3].str()) / 3);
    t.tm_year = std::stoi(m[4]) - 1900;
    t.tm_hour = std::stoi(m[5]);
    t.tm_min = std::stoi(m[6]);
    t.tm_sec = std::stoi(m[7]);
    std::time_t at = ::timegm(&t);
    std::tm check{};
    ::gmtime_r(&at, &check);
    static constexpr std::string_view kDays = "SunMonTueWedThuFriSat";
    if (kDays.substr(static_cast<std::size_t>(check.tm_wday) * 3, 3) != m[1].str()) {
        return testing::AssertionFailure() << "wrong day of the week: " << shown(value);
    }
    long skew = static_cast<long>(at - std::time(nullptr));
    if (skew < -30 || skew > 30) {
        return testing::AssertionFailure() << shown(value) << " is " << skew << " s from now";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult replyIs(const Reply& r, int status, std::string_view body,
                                 std::string_view contentType) {
    if (!r.failure.empty()) return testing::AssertionFailure() << "no reply: " << r.failure;
    if (r.status != status) {
        return testing::AssertionFailure()
               << "status " << r.status << " (" << r.statusLine << "), expected " << status
               << "; body " << shown(r.body);
    }
    if (r.body != body) {
        std::size_t at = 0;
        while (at < r.body.size() && at < body.size() && r.body[at] == body[at]) ++at;
        std::size_t from = at > 40 ? at - 40 : 0;
        return testing::AssertionFailure()
               << "body of " << r.body.size() << " bytes differs from the expected " << body.size()
               << " at byte " << at << ":\n  got      " << shown(r.body, from) << "\n  expected "
               << shown(body, from);
    }
    std::size_t types = r.count("Content-Type");
    if (contentType.empty() && types != 0) {
        return testing::AssertionFailure()
               << "unexpected Content-Type " << *r.header("Content-Type");
    }
    if (!contentType.empty() && (types != 1 || *r.header("Content-Type") != contentType)) {
        return testing::AssertionFailure() << types << " Content-Type header(s), first "
                                           << shown(r.header("Content-Type").value_or(""))
                                           << ", expected one with " << shown(contentType);
    }
    if (r.count("Content-Length") > 1) {
        return testing::AssertionFailure() << "more than one Content-Length";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult allowsGetOnly(const Reply& r) {
    if (r.count("Allow") != 1) {
        return testing::AssertionFailure() << r.count("Allow") << " Allow headers, expected one";
    }
    if (*r.header("Allow") != kAllow) {
        return testing::AssertionFailure() << "Allow is " << shown(*r.header("Allow"));
    }
    return testing::AssertionSuccess();
}

}  // namespace site
