// The reply parser that every wire test relies on: it must frame what a
// client frames, wait for what is not there yet, and call a fault every
// reply that a strict client could not frame exactly, so that a server
// fault cannot pass for a good reply.
#include "support/reply.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wire {
namespace {

// Stops before the empty line, so a case can add more header lines. Adding just "\r\n" closes the
// head with neither a length nor a coding, which makes the body run until the close.
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";

TEST(ReplyParser, FramesEachKindOfBody) {
    struct Case {
        const char* name;
        std::string bytes;
        ReplyContext context;
        Framing framing;
        std::string body;
    };
    // In the chunk case "a" announces ten bytes and "B" eleven, so the decoded body has 3 + 10 +
    // 11 = 24 characters. The reply to HEAD announces five bytes and has none, and must still be
    // complete.
    const Case cases[] = {
        {"length", kHead + "Content-Length: 5\r\n\r\nhello", {}, Framing::Length, "hello"},
        {"empty length", kHead + "Content-Length: 0\r\n\r\n", {}, Framing::Length, ""},
        {"chunks, both hex cases",
         kHead + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\na\r\n0123456789\r\nB\r\n"
                 "0123456789a\r\n0\r\n\r\n",
         {},
         Framing::Chunked,
         "abc01234567890123456789a"},
        {"coding name in capitals",
         kHead + "Transfer-Encoding: Chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
         {},
         Framing::Chunked,
         "x"},
        {"until the close",
         kHead + "\r\nto the end",
         {.streamEnded = true},
         Framing::UntilClose,
         "to the end"},
        {"reply to HEAD", kHead + "Content-Length: 5\r\n\r\n", {.toHead = true}, Framing::None, ""},
        {"interim reply", "HTTP/1.1 100 Continue\r\n\r\n", {}, Framing::None, ""},
        {"no content", "HTTP/1.1 204 No Content\r\nAllow: GET\r\n\r\n", {}, Framing::None, ""},
        {"empty reason phrase",
         "HTTP/1.1 299 \r\nContent-Length: 1\r\n\r\nx",
         {},
         Framing::Length,
         "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start of another reply follows the case's bytes, so a parser that reads too far
        // shows up in `used`, `raw` or the body.
        Parsed p = parseReply(c.bytes + "HTTP/1.1 next", c.context);
        // A body until the close would take in the added text as well, so this kind is parsed
        // again without it.
        if (c.framing == Framing::UntilClose) p = parseReply(c.bytes, c.context);
        ASSERT_EQ(p.state, Parse::Complete) << p.reply.failure;
        EXPECT_EQ(p.reply.framing, c.framing);
        EXPECT_EQ(p.reply.body, c.body);
        EXPECT_EQ(p.used, c.bytes.size()) << "the reply ends where its framing says";
        EXPECT_EQ(p.reply.raw, c.bytes);
    }
}

TEST(ReplyParser, KeepsTheStatusAndTheHeadersAsSent) {
    // The repeated B, the lower-case a, the empty value and the inner and trailing blanks each
    // have to survive unchanged and in order, while the lookups below ignore case.
    Parsed p = parseReply(
        "HTTP/1.1 404 Not Found\r\nB: 2\r\na: 1\r\nB: \r\nX-Blanks: a  b\t\r\nContent-Length: 0\r\n"
        "\r\n");
    ASSERT_EQ(p.state, Parse::Complete) << p.reply.failure;
    const Reply& r = p.reply;
    EXPECT_EQ(r.statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.reason, "Not Found");
    EXPECT_EQ(r.headerNames(),
              (std::vector<std::string>{"B", "a", "B", "X-Blanks", "Content-Length"}));
    EXPECT_EQ(r.count("b"), 2u);
    EXPECT_EQ(r.header("b"), "2") << "the first of that name";
    EXPECT_EQ(r.header("A"), "1");
    EXPECT_EQ(r.header("X-Blanks"), "a  b\t");
    // An absent header gives no value, which is different from the empty string of the second B.
    EXPECT_EQ(r.header("C"), std::nullopt);
    EXPECT_FALSE(r.has("C"));
}

TEST(ReplyParser, WaitsForWhatIsNotThereYet) {
    const std::string whole = kHead + "Content-Length: 5\r\n\r\nhello";
    const std::string chunked = kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
    for (const std::string& bytes : {whole, chunked}) {
        // Takes each proper prefix, from no bytes at all to all but the last one. For the chunked
        // reply the longest prefix ends in "0\r\n\r", where one byte of the final CRLF is still
        // due.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            SCOPED_TRACE(testing::PrintToString(bytes.substr(0, n)));
            EXPECT_EQ(parseReply(bytes.substr(0, n)).state, Parse::Incomplete);
            // The same bytes at the end of the stream are a reply cut short.
            EXPECT_EQ(parseReply(bytes.substr(0, n), {.streamEnded = true}).state,
                      Parse::Malformed);
        }
    }
    // This head is finished and has no framing header, so the parser must wait although nothing in
    // the bytes says that more will come.
    EXPECT_EQ(parseReply(kHead + "\r\nsome").state, Parse::Incomplete)
        << "a body until the close is whole only at the end of the stream";
}

TEST(ReplyParser, CallsEveryFramingFaultAFault) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Nearly all cases differ from a good reply in one detail. Two equal lengths are refused
    // although they agree, and the bare LF case fails because "X-A: 1\nContent-Length: 0" is read
    // as a single line. With the trailer, the two bytes after the zero chunk's size line are "X-"
    // where CRLF is required.
    const Case cases[] = {
        {"another version", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"},
        {"status of two digits", "HTTP/1.1 20 OK\r\nContent-Length: 0\r\n\r\n"},
        {"no blank after the status", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n"},
        {"not a reply at all", "<html>hello</html>\r\n"},
        {"header without a colon", kHead + "Content-Length 0\r\n\r\n"},
        {"header without a blank after the colon", kHead + "Content-Length:0\r\n\r\n"},
        {"blank before the colon", kHead + "Content-Length : 0\r\n\r\n"},
        {"empty header name", kHead + ": 0\r\nContent-Length: 0\r\n\r\n"},
        {"bare LF in the head", kHead + "X-A: 1\nContent-Length: 0\r\n\r\n"},
        {"bare CR in the head", kHead + "X-A: 1\rContent-Length: 0\r\n\r\n"},
        {"length with letters", kHead + "Content-Length: 5x\r\n\r\nhello"},
        {"negative length", kHead + "Content-Length: -1\r\n\r\n"},
        {"empty length", kHead + "Content-Length: \r\n\r\n"},
        {"two lengths", kHead + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello"},
        {"length and coding",
         kHead + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"coding other than chunked", kHead + "Transfer-Encoding: gzip\r\n\r\n"},
        {"two codings", kHead + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"chunk size not hexadecimal", kHead + "Transfer-Encoding: chunked\r\n\r\nx\r\n"},
        {"chunk extension", kHead + "Transfer-Encoding: chunked\r\n\r\n1;a=b\r\nx\r\n0\r\n\r\n"},
        {"chunk data longer than its size",
         kHead + "Transfer-Encoding: chunked\r\n\r\n1\r\nxy\r\n0\r\n\r\n"},
        {"trailers", kHead + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-Sum: 1\r\n\r\n"},
        {"no content with a length", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"},
        {"interim reply with a coding",
         "HTTP/1.1 100 Continue\r\nTransfer-Encoding: chunked\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is marked as ended, so a reply that is merely too short must also come out as
        // Malformed and not as Incomplete.
        Parsed p = parseReply(c.bytes, {.streamEnded = true});
        EXPECT_EQ(p.state, Parse::Malformed) << "taken as a reply of " << p.used << " bytes";
        EXPECT_FALSE(p.reply.ok());
    }
}

TEST(ReplyParser, ReadsPipelinedRepliesAndNothingAfterThem) {
    const std::string first = kHead + "Content-Length: 5\r\n\r\nhello";
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string second = kHead + "Transfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n";
    const std::string last = kHead + "\r\nuntil the end";

    // The interim reply has no body, so the next status line starts right after its empty line; a
    // parser that looked for a body there would lose the third reply.
    std::vector<Reply> replies = parseReplies(first + interim + second);
    ASSERT_EQ(replies.size(), 3u);
    for (const Reply& r : replies) EXPECT_TRUE(r.ok()) << r.failure;
    EXPECT_EQ(replies[0].body, "hello");
    EXPECT_EQ(replies[1].status, 100);
    EXPECT_EQ(replies[2].body, "hi");

    // Only the last reply can run until the close, and only when the context says that the stream
    // has ended.
    replies = parseReplies(first + last, {.streamEnded = true});
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_TRUE(replies[1].ok()) << replies[1].failure;
    EXPECT_EQ(replies[1].body, "until the end");

    // No bytes mean no replies and no fault, whereas parseReply calls an empty ended stream
    // malformed.
    EXPECT_TRUE(parseReplies("").empty());

    struct Fault {
        const char* name;
        std::string bytes;
    };
    // Each input starts with one good reply, so the fault must be the second entry. The first
    // loses only the final LF of its last chunk; the second leaves a CRLF that is itself read as
    // the start of a reply and found cut short.
    const Fault faults[] = {
        {"a reply cut short", first + second.substr(0, second.size() - 1)},
        {"stray bytes after the last reply", first + "\r\n"},
        {"a body until the close on a connection that stays open", first + last},
        {"a malformed reply after a good one", first + "HTTP/1.1 200 OK\r\nBad\r\n\r\n"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        // The default context leaves the stream open, yet a cut reply is still a fault, because
        // parseReplies treats its input as everything there is.
        replies = parseReplies(f.bytes);
        // The size is asserted before the indexing below, since a failed ASSERT leaves the test at
        // once.
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_TRUE(replies[0].ok()) << replies[0].failure;
        EXPECT_FALSE(replies[1].ok());
        EXPECT_TRUE(replies[1].failure.starts_with("reply 2: ")) << replies[1].failure;
    }
}

}  // namespace
}  // namespace wire
