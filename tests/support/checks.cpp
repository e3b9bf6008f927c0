/*
 * Turns parsed replies into test verdicts. replyIs and isCurrentDate return an AssertionResult
 * that names the first mismatch found, so the caller chooses between ASSERT and EXPECT;
 * expectOneDate and expectRefusal record failures in the running test themselves. The first two
 * pass reply text through shown, which keeps control bytes and long bodies readable in the log.
 */
#include "checks.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <regex>

namespace wire {
namespace {

// The statuses expectRefusal accepts, with the phrase it wants in both the status line and the
// body. A new refusal status needs an entry here, or that check stops at its first assertion.
const std::map<int, std::string_view> kRefusalPhrases = {
    {400, "Bad Request"},
    {417, "Expectation Failed"},
    {431, "Request Header Fields Too Large"},
    {501, "Not Implemented"},
    {505, "HTTP Version Not Supported"},
};

}  // namespace

std::string shown(std::string_view bytes, std::size_t from) {
    // Counts input bytes, not output characters: an escaped byte takes two or four characters.
    constexpr std::size_t kWindow = 160;
    std::string out = from > 0 ? "..." : "";
    std::size_t end = std::min(bytes.size(), from + kWindow);
    for (std::size_t i = from; i < end; ++i) {
        // Where char is signed, a byte from 0x80 up would be negative and pass the `< 0x20` test
        // below; as unsigned it is copied through unchanged.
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

testing::AssertionResult replyIs(const Reply& r, int status, std::string_view body,
                                 std::string_view contentType) {
    // Comes first so that a reply that failed to arrive or parse reports its own reason instead of
    // a misleading status mismatch.
    if (!r.ok()) return testing::AssertionFailure() << "no reply: " << r.failure;
    if (r.status != status) {
        return testing::AssertionFailure()
               << "status " << r.status << " (" << r.statusLine << "), expected " << status
               << "; body " << shown(r.body);
    }
    if (r.body != body) {
        // If one body is a prefix of the other, `at` stops at the shorter one's length, so a
        // missing tail is reported as a difference there.
        std::size_t at = 0;
        while (at < r.body.size() && at < body.size() && r.body[at] == body[at]) ++at;
        // Keeps up to 40 matching bytes as context: a difference at byte 100 is shown from byte
        // 60, one at byte 10 from byte 0.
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
    // The count is tested before the header is dereferenced, so a reply without the header takes
    // the failure branch first.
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

testing::AssertionResult isCurrentDate(std::string_view value) {
    static const std::regex kForm(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), ([0-3][0-9]) )"
                                  R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([0-9]{4}) )"
                                  R"(([0-2][0-9]):([0-5][0-9]):([0-6][0-9]) GMT)");
    static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // The match results point into this string, so it has to outlive them.
    std::string text(value);
    std::smatch m;
    if (!std::regex_match(text, m, kForm)) {
        return testing::AssertionFailure() << "not an IMF-fixdate: " << shown(value);
    }
    std::tm t{};
    t.tm_mday = std::stoi(m[2]);
    // Month names sit three letters apart, so "Mar", found at offset 6, gives 2, the zero-based
    // month that tm wants.
    t.tm_mon = static_cast<int>(kMonths.find(m[3].str()) / 3);
    t.tm_year = std::stoi(m[4]) - 1900;
    t.tm_hour = std::stoi(m[5]);
    t.tm_min = std::stoi(m[6]);
    t.tm_sec = std::stoi(m[7]);
    // timegm reads the fields as UTC and carries impossible days over, 31 Feb becoming a day in
    // March. The weekday is then worked out afresh from the resulting time and compared with the
    // one in the text.
    std::time_t at = ::timegm(&t);
    std::tm check{};
    ::gmtime_r(&at, &check);
    static constexpr std::string_view kDays = "SunMonTueWedThuFriSat";
    // Weekday 3 picks offset 9, "Wed".
    if (kDays.substr(static_cast<std::size_t>(check.tm_wday) * 3, 3) != m[1].str()) {
        return testing::AssertionFailure() << "wrong day of the week: " << shown(value);
    }
    long skew = static_cast<long>(at - std::time(nullptr));
    if (skew < -30 || skew > 30) {
        return testing::AssertionFailure() << shown(value) << " is " << skew << " s from now";
    }
    return testing::AssertionSuccess();
}

std::optional<std::string> noneIfEmpty(std::string_view value) {
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

void expectOneDate(const Reply& reply) { EXPECT_EQ(reply.count("Date"), 1u) << reply.statusLine; }

void expectRefusal(const Reply& reply, int status) {
    // Guards the at() below, which throws on an unknown status. A failed ASSERT leaves this
    // function but not the calling test.
    ASSERT_TRUE(kRefusalPhrases.contains(status)) << "not a refusal status: " << status;
    ASSERT_TRUE(reply.ok()) << reply.failure;
    const std::string phrase(kRefusalPhrases.at(status));
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 " + std::to_string(status) + " " + phrase);
    EXPECT_EQ(reply.header("Connection"), "close");
    EXPECT_EQ(reply.count("Date"), 0u) << "the transport's own replies carry no Date";
    EXPECT_TRUE(reply.header("Content-Type").value_or("").starts_with("text/plain"))
        << reply.header("Content-Type").value_or("(none)");
    EXPECT_EQ(reply.framing, Framing::Length);

    // For 400 this is "400 Bad Request: "; what follows it is the reason.
    const std::string prefix = std::to_string(status) + " " + phrase + ": ";
    ASSERT_TRUE(reply.body.starts_with(prefix)) << reply.body;
    const std::string reason = reply.body.substr(prefix.size());
    EXPECT_FALSE(reason.empty());
    EXPECT_LE(reason.size(), 64u) << reason;
    for (char c : reason) {
        // Holds for either signedness of char: a byte from 0x80 up is negative or above 0x7f, and
        // fails both ways.
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "a byte outside printable ASCII in " << reason;
    }
    EXPECT_EQ(reply.body.find(kProbe), std::string::npos) << "echoes the request: " << reply.body;
}

}  // namespace wire
