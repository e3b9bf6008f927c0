// The request loop without a socket: what a connection keeps between feeds,
// when a batch ends, and what the connection does next. The replies' bytes
// and the end-to-end behaviour are checked over real sockets in tests/net.
#include "ruelle/http/request_loop.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "log/stalled_pipe.hpp"
#include "ruelle/http/transport_reply.hpp"
#include "support/reply.hpp"

namespace ruelle::http {
namespace {

// Replies with the path as the body; "/big" sends kMaxBatchBytes / 4 bytes,
// "/throw" fails.
class PathHandler final : public RequestHandler {
public:
    void serve(Request& request, ResponseWriter& w) override {
        // The throw comes before anything is written, so a request for "/throw" leaves no part of
        // a body behind it.
        if (request.pathAsSent() == "/throw") throw std::runtime_error("boom");
        // Four of these bodies with their heads on top fill a batch and three do not, which is
        // what the test of the batch size counts on.
        if (request.pathAsSent() == "/big") {
            (void)w.write(std::string(kMaxBatchBytes / 4, 'b'));
            return;
        }
        (void)w.write(request.pathAsSent());
    }
};

class RequestLoopTest : public ::testing::Test {
protected:
    RequestLoopTest() {
        // Both ends are non-blocking: logged() reads until the pipe is empty, and a blocking read
        // would wait there for good, because the write end stays open in this same process.
        EXPECT_EQ(::pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0);
        // Each object is built on the one before it: the queue on the pipe's write end, the log on
        // the queue, the loop on the log. The members are declared in the same order, so they are
        // destroyed in reverse, the loop first.
        output_ = std::make_unique<log::LineQueue>(fds_[1]);
        log_ = std::make_unique<log::TransportLog>("ruelle", *output_);
        loop_ = std::make_unique<RequestLoop>(handler_, *log_);
    }
    ~RequestLoopTest() override {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }

    // Feeds the fixture's own connection. A test that needs a fresh connection passes its own
    // ConnectionInput to loop_ instead.
    Batch feed(std::string_view bytes) { return loop_->feed(input_, bytes); }
    const std::string& out() const { return loop_->out(); }

    // Drains the pipe, so a second call returns just what was logged since the first. A test that
    // checks for one line among several requests calls it once, at the end.
    std::string logged() {
        std::string text;
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(fds_[0], chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<std::size_t>(n));
        return text;
    }

    // Replies in out() whose body is `path`; every reply in out() must be whole.
    std::size_t repliesTo(std::string_view path) const {
        std::size_t n = 0;
        for (const wire::Reply& r : wire::parseReplies(out(), {.streamEnded = true})) {
            EXPECT_TRUE(r.ok()) << r.failure;
            // The whole body is compared, so a reply to "/ab" would not count as one to "/a".
            n += r.body == path ? 1 : 0;
        }
        return n;
    }

    int fds_[2] = {-1, -1};
    PathHandler handler_;
    std::unique_ptr<log::LineQueue> output_;
    std::unique_ptr<log::TransportLog> log_;
    std::unique_ptr<RequestLoop> loop_;
    ConnectionInput input_;
};

// `extra` is put just before the empty line that ends the head, so it must be made of whole header
// lines, each with its own CRLF.
std::string get(std::string_view path, std::string_view extra = {}) {
    std::string r = "GET ";
    r.append(path).append(" HTTP/1.1\r\nHost: h\r\n").append(extra).append("\r\n");
    return r;
}

TEST_F(RequestLoopTest, ARequestSplitAcrossFeedsIsAnsweredOnceWhole) {
    const std::string both = get("/a") + get("/b");
    // The first feed ends five bytes into the second request: it holds all of "/a" and the "GET /"
    // of "/b".
    const std::size_t split = get("/a").size() + 5;
    Batch first = feed(std::string_view(both).substr(0, split));
    EXPECT_EQ(first.answered, 1u);
    EXPECT_EQ(repliesTo("/a"), 1u);
    EXPECT_TRUE(input_.hasPending());

    // Just the new bytes are passed here. "/b" can be answered only if the loop kept the "GET /"
    // of the first feed in input_.
    Batch second = feed(std::string_view(both).substr(split));
    EXPECT_EQ(second.answered, 1u);
    EXPECT_FALSE(second.close || second.cut || second.refused);
    EXPECT_EQ(repliesTo("/b"), 1u);
    EXPECT_EQ(repliesTo("/a"), 0u) << "out() holds only the last batch";
    EXPECT_FALSE(input_.hasPending());
}

TEST_F(RequestLoopTest, ALargePendingBufferIsGivenBackOnceItHoldsLittle) {
    const std::string big = get("/a", "X-Pad: " + std::string(200 * 1024, 'p') + "\r\n");
    feed(std::string_view(big).substr(0, 10));
    // Ten bytes are in already and this feed stops one short of the end, so the head of more than
    // 200 KiB is still incomplete and has to be kept whole.
    feed(std::string_view(big).substr(10, big.size() - 11));
    ASSERT_GT(input_.capacity(), 200u * 1024);
    // The missing last byte completes "/a", and the six bytes "GET /b" stay behind. With so little
    // pending, the large buffer must have been replaced by one of at most kKeptInputBytes.
    const std::string rest = big.substr(big.size() - 1) + "GET /b";
    EXPECT_EQ(feed(rest).answered, 1u);
    EXPECT_TRUE(input_.hasPending());
    EXPECT_LE(input_.capacity(), kKeptInputBytes);
}

TEST_F(RequestLoopTest, ABatchStopsAtItsSizeAndGoesOnWithNothingNew) {
    std::string batch;
    // Six big replies make one and a half batches. The first feed answers four and is cut, which
    // leaves two big ones and "/a", the three that the second feed answers without being cut.
    for (int i = 0; i < 6; ++i) batch += get("/big");
    batch += get("/a");
    Batch first = feed(batch);
    EXPECT_TRUE(first.cut);
    EXPECT_EQ(first.answered, 4u);
    EXPECT_GE(out().size(), kMaxBatchBytes);

    // An empty feed is how a cut connection goes on: the requests still pending are in input_, and
    // no new bytes from the client are needed.
    Batch second = feed({});
    EXPECT_FALSE(second.cut);
    EXPECT_EQ(second.answered, 3u);
    EXPECT_EQ(repliesTo("/a"), 1u);
    EXPECT_FALSE(input_.hasPending());
}

// Whether the connection carries on after a request, and what ends a batch.
struct EndCase {
    const char* name;
    std::string bytes;
    // Counts the requests that got a reply from their handler or the loop. A refused request and
    // one whose handler threw are not counted: both rows expect 1, for the "/a" before them.
    std::size_t answered;
    bool refused;
    bool close;
};

// Each row ends in a request for "/b", whose reply shows whether the connection went on. A body
// too large to read still gets its request answered, but the bytes after that head cannot be told
// from a next request, so the connection must end there.
const EndCase kEndCases[] = {
    {"HTTP/1.1 keeps the connection", get("/a") + get("/b"), 2, false, false},
    {"Connection: close ends it", get("/a", "Connection: close\r\n") + get("/b"), 1, false, true},
    {"HTTP/1.0 ends it", "GET /a HTTP/1.0\r\n\r\n" + get("/b"), 1, false, true},
    {"HTTP/1.0 with keep-alive keeps it",
     "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n" + get("/b"), 2, false, false},
    {"a body too large to read ends it",
     "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 999999999\r\n\r\n" + get("/b"), 1, false,
     true},
    {"OPTIONS * keeps it", "OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n" + get("/b"), 2, false, false},
    {"a refusal ends it, after the replies before it", get("/a") + "GET /\r\n\r\n" + get("/b"), 1,
     true, true},
    {"a failed handler ends it, after the replies before it", get("/a") + get("/throw") + get("/b"),
     1, false, true},
};

TEST_F(RequestLoopTest, EachBatchEndsWhereTheConnectionMustClose) {
    for (const EndCase& c : kEndCases) {
        SCOPED_TRACE(c.name);
        // Each row is a new connection, but the loop is the same, so anything a closed connection
        // left in the loop would show in the next row.
        ConnectionInput input;
        const Batch b = loop_->feed(input, c.bytes);
        EXPECT_EQ(b.answered, c.answered);
        EXPECT_EQ(b.refused, c.refused);
        EXPECT_EQ(b.close, c.close);
        EXPECT_FALSE(b.cut);
        EXPECT_EQ(repliesTo("/b"), c.close ? 0u : 1u);
        EXPECT_FALSE(c.close && input.hasPending()) << "pending input kept after the end";
    }
    // Read once after all the rows: just the failed handler logs a line, and neither the refusal
    // nor the early closes add one.
    EXPECT_EQ(logged(), "ruelle: http: panic serving a request: boom; the connection is closed\n");
}

TEST_F(RequestLoopTest, ContinueGoesOutOnceWhileTheBodyIsAwaited) {
    // The head asks for 100 Continue and announces 4 bytes. The feeds give in turn part of the
    // head, the rest of it, "bo" and "dy", and kContinue may appear after the second alone.
    const std::string head =
        "POST /a HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n";
    EXPECT_EQ(feed(head.substr(0, 10)).answered, 0u);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(feed(head.substr(10)).answered, 0u);
    EXPECT_EQ(out(), kContinue);
    EXPECT_EQ(feed("bo").answered, 0u);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(feed("dy").answered, 1u);
    EXPECT_EQ(repliesTo("/a"), 1u);
    EXPECT_FALSE(out().starts_with(kContinue));
}

TEST_F(RequestLoopTest, AQueryHoldingASemicolonIsNotedAfterItsReply) {
    // The second query separates its parameters with "&", so the two requests together log one
    // line.
    EXPECT_EQ(feed(get("/a?x=1;y=2") + get("/b?x=1&y=2")).answered, 2u);
    EXPECT_EQ(logged(),
              "ruelle: http: a request's query holds \";\", which does not separate query "
              "parameters here; the pieces that hold it are ignored\n");
}

// When the log's output has no room, a request's lines wait in its
// connection's input and the batch ends after it; the lines keep their
// order (one held line holds the ones after it back, even those that would
// fit) and are queued once there is room, and the connection goes on.
class HeldLinesTest : public ::testing::Test {
protected:
    // "/note/N": the line "note N"; "/two/N": a line of 300 bytes, then
    // "short N"; "/throw": fails. Every reply's body is the path.
    class NotingHandler final : public RequestHandler {
    public:
        explicit NotingHandler(log::LineQueue& output) : output_(output) {}
        void serve(Request& request, ResponseWriter& w) override {
            std::string_view path = request.pathAsSent();
            if (path == "/throw") throw std::runtime_error("boom");
            if (path.starts_with("/note/")) {
                // The line goes through the request's own sink and not straight into output_,
                // which lets the loop hold it when the queue is full.
                w.lineSink()->line(output_, "note " + std::string(path.substr(6)) + "\n");
            } else if (path.starts_with("/two/")) {
                w.lineSink()->line(output_, std::string(299, 'L') + "\n");
                w.lineSink()->line(output_, "short " + std::string(path.substr(5)) + "\n");
            }
            (void)w.write(path);
        }

    private:
        log::LineQueue& output_;
    };

    // Room for three lines of "note N".
    static constexpr std::size_t kBound = 3 * (7 + log::LineQueue::kEntryCost);

    HeldLinesTest() { EXPECT_FALSE(output_.start()); }

    // Offers the held lines until they are all queued, each time the loop
    // is told there is room.
    void offerUntilQueued() {
        while (!loop_.offerHeld(input_)) ASSERT_TRUE(waiter_.waitUntilTold()) << "never told";
    }

    // The order of these members matters, since each initializer uses the ones above it: the queue
    // takes the pipe's write end, the log and the handler take the queue, and the loop takes the
    // handler, the log and the waiter.
    log::testing::StalledPipe pipe_;
    log::LineQueue output_{pipe_.writeEnd(), kBound};
    log::TransportLog log_{"ruelle", output_};
    NotingHandler handler_{output_};
    log::testing::EventWaiter waiter_;
    RequestLoop loop_{handler_, log_, &waiter_};
    ConnectionInput input_;
};

const std::string kSemicolonLine =
    "ruelle: http: a request's query holds \";\", which does not separate query parameters "
    "here; the pieces that hold it are ignored\n";

TEST_F(HeldLinesTest, ARequestWhoseLineFindsNoRoomWaitsWithItsReply) {
    // "note 0" finds room. The 300-byte line of "/two/1" does not, and it holds back "short 1" and
    // the semicolon line behind it. The batch ends there with two requests answered and "/note/2"
    // still pending.
    const Batch first = loop_.feed(input_, get("/note/0") + get("/two/1?a;b") + get("/note/2"));
    EXPECT_TRUE(first.held);
    EXPECT_FALSE(first.close);
    EXPECT_EQ(first.answered, 2u);
    const std::string_view out = loop_.out();
    ASSERT_LT(first.heldFrom, out.size());
    EXPECT_TRUE(out.substr(0, first.heldFrom).ends_with("\r\n\r\n/note/0"))
        << "only the replies before it may go";
    EXPECT_TRUE(out.substr(first.heldFrom).starts_with("HTTP/1.1 200 "));
    EXPECT_TRUE(out.ends_with("\r\n\r\n/two/1")) << "its own reply waits";
    EXPECT_TRUE(input_.holdsLines());
    EXPECT_TRUE(input_.hasPending()) << "the next request is not answered yet";
    EXPECT_FALSE(loop_.offerHeld(input_)) << "still no room";

    pipe_.read();
    offerUntilQueued();
    EXPECT_FALSE(input_.holdsLines());
    const Batch second = loop_.feed(input_, {});
    EXPECT_EQ(second.answered, 1u);
    // Whether "note 2" finds room at once depends on how much of the queue has been written by
    // then, so both outcomes are accepted.
    if (second.held) offerUntilQueued();
    EXPECT_FALSE(input_.hasPending());

    output_.writeNow("");  // every queued line written
    EXPECT_EQ(pipe_.written(),
              "note 0\n" + std::string(299, 'L') + "\nshort 1\n" + kSemicolonLine + "note 2\n");
}

TEST_F(HeldLinesTest, AFailedHandlersLineWaitsAndTheConnectionClosesAfterIt) {
    // The three notes use up kBound, so the line about the failed handler is the one that has to
    // wait. "/b" comes after the failure and must be dropped, not kept as pending input.
    const Batch b = loop_.feed(
        input_, get("/note/0") + get("/note/1") + get("/note/2") + get("/throw") + get("/b"));
    EXPECT_TRUE(b.held);
    EXPECT_TRUE(b.close);
    EXPECT_EQ(b.answered, 3u);
    EXPECT_EQ(b.heldFrom, loop_.out().size()) << "the failed request has no reply";
    EXPECT_FALSE(input_.hasPending()) << "nothing is parsed after it";

    pipe_.read();
    offerUntilQueued();
    output_.writeNow("");
    EXPECT_EQ(pipe_.written(),
              "note 0\nnote 1\nnote 2\n"
              "ruelle: http: panic serving a request: boom; the connection is closed\n");
}

}  // namespace
}  // namespace ruelle::http
