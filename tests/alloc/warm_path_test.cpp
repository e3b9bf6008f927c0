// Once a connection is warm, answering a request allocates nothing: the
// site's app is fed each kind of request through the transport's request
// loop, as a worker feeds it, first a warm-up batch, then a counted batch of
// 1,000 that must not call operator new once.
//
// Not covered: GET /v1 builds its sorted list of routes afresh for every
// request, so it allocates by design.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/site_app.hpp"
#include "counting_allocator.hpp"
#include "site/expected_site.hpp"

namespace {

constexpr int kWarmUp = 16;
constexpr int kCounted = 1000;

struct RequestKind {
    std::string name;
    std::string bytes;
    std::string statusLine;  // what the reply must start with
};

void PrintTo(const RequestKind& kind, std::ostream* os) { *os << kind.name; }

std::string get(std::string_view target) {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

// Every page and stylesheet of the site, and the other kinds of request.
std::vector<RequestKind> requestKinds() {
    std::vector<RequestKind> kinds;
    for (const site::Page& p : site::kPages) {
        kinds.push_back({"page" + site::shortName(p.handler), get(p.path), "HTTP/1.1 200 "});
    }
    for (const site::Stylesheet& s : site::kStylesheets) {
        kinds.push_back({"stylesheet" + site::shortName(s.handler), get(s.path), "HTTP/1.1 200 "});
    }
    const std::vector<RequestKind> others = {
        {"placeholder", get("/actualite/assemblee-generale-de-rentree"), "HTTP/1.1 200 "},
        {"placeholderEscaped", get("/vie-etudiante/caf%C3%A9-d%C3%A9bat"), "HTTP/1.1 200 "},
        {"trailingSlash", get("/documentation/"), "HTTP/1.1 200 "},
        {"notFound", get("/nope"), "HTTP/1.1 404 "},
        {"notFoundPretty", get("/nope?pretty"), "HTTP/1.1 404 "},
        {"methodNotAllowed", "POST /a-propos HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
         "HTTP/1.1 405 "},
        {"headNotAllowed", "HEAD /static/general.css HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405 "},
        {"options", "OPTIONS /formulaires HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 204 "},
        {"optionsAsterisk", "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 "},
        {"http10KeepAlive", "GET /a-propos HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
         "HTTP/1.1 200 "},
        {"browserHead",
         "GET /a-propos HTTP/1.1\r\nHost: quorel.example\r\n"
         "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\r\n"
         "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
         "Accept-Language: fr-FR,fr;q=0.8,en-US;q=0.5,en;q=0.3\r\n"
         "Accept-Encoding: gzip, deflate, br\r\nConnection: keep-alive\r\n"
         "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Site: none\r\n\r\n",
         "HTTP/1.1 200 "},
    };
    kinds.insert(kinds.end(), others.begin(), others.end());
    return kinds;
}

const std::vector<RequestKind> kKinds = requestKinds();

class WarmPathTest : public testing::TestWithParam<RequestKind> {
protected:
    static void SetUpTestSuite() { app_ = sitebench::makeSiteApp().release(); }

    static ruelle::web::WebApp* app_;
};

ruelle::web::WebApp* WarmPathTest::app_ = nullptr;

TEST_P(WarmPathTest, AnswersWithoutAllocating) {
    if (!alloccount::available()) {
        GTEST_SKIP() << "allocations are not counted under this sanitizer";
    }
    const RequestKind& kind = GetParam();
    sitebench::SiteConnection connection(*app_);
    for (int i = 0; i < kWarmUp; ++i) ASSERT_EQ(connection.feed(kind.bytes).answered, 1u);
    ASSERT_TRUE(connection.out().starts_with(kind.statusLine)) << connection.out();

    std::size_t answered = 0;
    alloccount::start();
    for (int i = 0; i < kCounted; ++i) answered += connection.feed(kind.bytes).answered;
    std::size_t allocations = alloccount::stop();

    EXPECT_EQ(answered, static_cast<std::size_t>(kCounted));
    EXPECT_EQ(allocations, 0u) << kind.name << " allocates:\n"
                               << alloccount::describeFirstAllocations();
}

// A pipelined batch answered into one output buffer grows that buffer once,
// in the warm-up, and never again.
TEST(WarmPipelineTest, AnswersABatchWithoutAllocating) {
    if (!alloccount::available()) {
        GTEST_SKIP() << "allocations are not counted under this sanitizer";
    }
    auto app = sitebench::makeSiteApp();
    std::string batch;
    for (const RequestKind& kind : kKinds) batch += kind.bytes;
    const std::size_t expected = kKinds.size();
    sitebench::SiteConnection connection(*app);
    for (int i = 0; i < kWarmUp; ++i) ASSERT_EQ(connection.feed(batch).answered, expected);

    // A batch that stopped before its end would allocate nothing for the
    // replies it left out: every feed must answer every request.
    std::size_t answered = 0;
    std::size_t stopped = 0;
    alloccount::start();
    for (int i = 0; i < kCounted; ++i) {
        const ruelle::http::Batch b = connection.feed(batch);
        answered += b.answered;
        if (b.close || b.cut || b.refused) ++stopped;
    }
    std::size_t allocations = alloccount::stop();

    EXPECT_EQ(answered, expected * kCounted);
    EXPECT_EQ(stopped, 0u) << "batches that ended before their last request";
    EXPECT_EQ(allocations, 0u) << alloccount::describeFirstAllocations();
}

// The counter itself: it sees an allocation made while it counts.
TEST(CountingAllocatorTest, CountsAnAllocation) {
    if (!alloccount::available()) {
        GTEST_SKIP() << "allocations are not counted under this sanitizer";
    }
    alloccount::start();
    auto* p = new std::string(100, 'x');
    std::size_t allocations = alloccount::stop();
    delete p;
    EXPECT_EQ(allocations, 2u);  // the string object and its characters
}

INSTANTIATE_TEST_SUITE_P(RequestKinds, WarmPathTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<RequestKind>& info) {
                             return info.param.name;
                         });

}  // namespace
