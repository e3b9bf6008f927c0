// The bytes and text replies and the reply writer under them: the content
// type is set only when none (or an empty one) is there, the first status
// committed is the one sent, and nothing else is added.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "web_app_fixture.hpp"

namespace ruelle::web::testing {
namespace {

using BytesReplyTest = WebAppTest;

// One handler and the reply it must produce. An empty contentType means that the header must be
// absent, which is not the same as present with an empty value.
struct ReplyCase {
    std::string name;
    std::function<Error(RequestContext&)> handler;
    std::string statusLine;
    std::string contentType;  // empty: no Content-Type header
    std::string body;
};

// Each handler runs through a full request, so the checks see the reply as sent. The rows pair
// each way of committing a status (a text or bytes reply, writeHeader, a plain write, statusOnly)
// with what may follow it.
TEST_F(BytesReplyTest, SendsTheFirstStatusAndTheContentTypeInForce) {
    const std::vector<ReplyCase> cases = {
        {"text", [](RequestContext& c) { return c.text(200, "bonjour"); }, "HTTP/1.1 200 OK",
         "text/plain; charset=UTF-8", "bonjour"},
        {"bytes, no charset added",
         [](RequestContext& c) { return c.bytes(201, "text/css", "a{}"); }, "HTTP/1.1 201 Created",
         "text/css", "a{}"},
        {"empty bytes", [](RequestContext& c) { return c.bytes(200, "text/css", ""); },
         "HTTP/1.1 200 OK", "text/css", ""},
        {"own content type kept",
         [](RequestContext& c) {
             c.reply().headers().set("Content-Type", "application/x-tiens");
             return c.text(200, "x");
         },
         "HTTP/1.1 200 OK", "application/x-tiens", "x"},
        {"empty content type replaced",
         [](RequestContext& c) {
             // Sets a header that exists but has no value. It must count as missing, so the type
             // given to bytes() takes its place.
             c.reply().headers().set("Content-Type", "");
             return c.bytes(200, "text/css", "x");
         },
         "HTTP/1.1 200 OK", "text/css", "x"},
        {"later status ignored",
         [](RequestContext& c) {
             // The error of the write is kept while the later status is tried, so the handler
             // still returns the outcome of the write itself.
             Error e = c.text(201, "a");
             c.reply().writeHeader(500);
             return e;
         },
         "HTTP/1.1 201 Created", "text/plain; charset=UTF-8", "a"},
        {"second reply appends under the first status",
         [](RequestContext& c) {
             // An Error is true when it holds a failure, so the second reply is only tried after a
             // successful first one. The body becomes "ab" while both the status and the type of
             // the first reply stay.
             if (Error e = c.text(201, "a")) return e;
             return c.bytes(404, "text/css", "b");
         },
         "HTTP/1.1 201 Created", "text/plain; charset=UTF-8", "ab"},
        {"status-only after a body ignored",
         [](RequestContext& c) {
             if (Error e = c.text(202, "a")) return e;
             return c.statusOnly(204);
         },
         "HTTP/1.1 202 Accepted", "text/plain; charset=UTF-8", "a"},
        {"status committed before the body",
         [](RequestContext& c) {
             c.reply().writeHeader(203);
             return c.text(404, "z");
         },
         "HTTP/1.1 203 Non-Authoritative Information", "text/plain; charset=UTF-8", "z"},
        {"plain write commits 200 and sets no type",
         [](RequestContext& c) { return c.reply().write("brut"); }, "HTTP/1.1 200 OK", "", "brut"},
        {"status only", [](RequestContext& c) { return c.statusOnly(202); },
         "HTTP/1.1 202 Accepted", "", ""},
    };
    for (const ReplyCase& t : cases) {
        SCOPED_TRACE(t.name);
        // All cases use the same method and path, so this registration has to take over from the
        // one of the previous case. If the older handler kept answering, the rows after the first
        // would be checked against the wrong reply.
        route("GET", "/r", t.handler);
        const Reply r = serve("GET", "/r");
        EXPECT_EQ(r.statusLine, t.statusLine);
        EXPECT_EQ(r.body, t.body);
        EXPECT_EQ(r.header("Content-Type"), wire::noneIfEmpty(t.contentType));
        std::vector<std::string> expected = {"Content-Length", "Date"};
        // The names are compared in sorted order, and "Content-Type" falls between
        // "Content-Length" and "Date", so inserting it at index 1 keeps the expected list sorted.
        // Content-Length is expected even when the body is empty.
        if (!t.contentType.empty()) expected.insert(expected.begin() + 1, "Content-Type");
        std::vector<std::string> names = r.headerNames();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected) << "no other header is added";
    }
}

TEST_F(BytesReplyTest, ReplyWriterRecordsTheCommittedStatusAndTheSize) {
    // The starting values are the opposite of what is expected, or zero, so a handler that never
    // ran would fail the checks below instead of passing unnoticed.
    struct Seen {
        bool committedBefore = true;
        bool committedAfter = false;
        int statusBefore = 0, statusAfter = 0, statusLater = 0;
        std::uint64_t size = 0;
    } seen;
    route("GET", "/r", [&seen](RequestContext& c) {
        ReplyWriter& w = c.reply();
        seen.committedBefore = w.committed();
        // Before anything is committed the writer already reports 200, the status that a plain
        // write would send.
        seen.statusBefore = w.status();
        Error e = c.text(201, "abc");
        seen.committedAfter = w.committed();
        seen.statusAfter = w.status();
        w.writeHeader(500);
        seen.statusLater = w.status();
        // The size counts body bytes only: "abc" gives 3, whatever the headers take up. The
        // refused status 500 does not alter it.
        seen.size = w.size();
        return e;
    });
    serve("GET", "/r");
    EXPECT_FALSE(seen.committedBefore);
    EXPECT_EQ(seen.statusBefore, 200);
    EXPECT_TRUE(seen.committedAfter);
    EXPECT_EQ(seen.statusAfter, 201);
    EXPECT_EQ(seen.statusLater, 201);
    EXPECT_EQ(seen.size, 3u);
}

TEST_F(BytesReplyTest, ReturnsTheErrorOfItsWrite) {
    // `ok` starts out as an error and `failed` as none, so each check passes only if its handler
    // ran and stored the result of its write.
    Error ok = Error::fromText("not called"), failed;
    route("GET", "/ok", [&ok](RequestContext& c) { return ok = c.text(200, "x"); });
    route("GET", "/casse", [&failed](RequestContext& c) { return failed = c.text(200, "x"); });
    serve("GET", "/ok");
    // With failing writes the status is still committed before the write returns its error, so
    // what the handler sees is the failure of the body, not of the status.
    serve("GET", "/casse", {.failingWrites = true});
    EXPECT_FALSE(ok);
    EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace ruelle::web::testing
