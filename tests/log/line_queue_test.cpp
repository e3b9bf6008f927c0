// The logs' output queue: with a pipe that nobody reads, the lines beyond
// the bound are refused (the callers are told when there is room again),
// and once the pipe is read every line that was taken arrives whole and in
// order; the last line comes after everything queued ahead of it; a broken
// pipe still ends the process.
#include "ruelle/log/line_queue.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "log/stalled_pipe.hpp"

namespace {

using ruelle::log::LineQueue;
using ruelle::log::testing::EventWaiter;
using ruelle::log::testing::StalledPipe;

// "line 000007 ..." padded to 100 bytes with its LF.
std::string numberedLine(int n, char tag = 'x') {
    char head[32];
    std::snprintf(head, sizeof head, "line %c %06d ", tag, n);
    std::string line(head);
    line.resize(99, '.');
    line += '\n';
    return line;
}

constexpr std::size_t kLineCost = 100 + LineQueue::kEntryCost;

TEST(LineQueue, RefusesBeyondTheBoundAndDeliversEveryTakenLineOnceRead) {
    StalledPipe pipe;
    constexpr std::size_t kFitting = 20;
    std::string expected;
    {
        LineQueue queue(pipe.writeEnd(), kFitting * kLineCost);
        ASSERT_FALSE(queue.start());
        EventWaiter waiter;

        // The line being written still counts, so exactly the bound's worth
        // is taken while nothing can be written.
        int n = 0;
        std::string line = numberedLine(n);
        while (n <= 10 * static_cast<int>(kFitting) && queue.tryPush(line, &waiter)) {
            EXPECT_TRUE(line.empty()) << "a taken line is taken from the string";
            expected += numberedLine(n);
            line = numberedLine(++n);
        }
        EXPECT_EQ(static_cast<std::size_t>(n), kFitting);
        EXPECT_EQ(line, numberedLine(n)) << "a refused line stays with its caller";
        EXPECT_FALSE(queue.tryPush(line, &waiter)) << "still no room";
        EXPECT_EQ(waiter.told(), 0);

        pipe.read();
        ASSERT_TRUE(waiter.waitUntilTold());
        EXPECT_EQ(waiter.told(), 1) << "told once, however often it was refused";
        EXPECT_TRUE(queue.tryPush(line, &waiter));
        expected += numberedLine(n);
    }  // the queue writes what it still holds before it goes
    EXPECT_EQ(pipe.written(), expected);
}

TEST(LineQueue, ALineLargerThanTheBoundIsTakenIntoAnEmptyQueue) {
    StalledPipe pipe;
    const std::string huge = std::string(3000, 'h') + "\n";
    const std::string small = "small\n";
    {
        LineQueue queue(pipe.writeEnd(), 1000);
        ASSERT_FALSE(queue.start());
        EventWaiter waiter;
        std::string line = huge;
        EXPECT_TRUE(queue.tryPush(line, &waiter));
        line = small;
        EXPECT_FALSE(queue.tryPush(line, &waiter)) << "the bound holds for what follows";
        pipe.read();
        ASSERT_TRUE(waiter.waitUntilTold());
        EXPECT_TRUE(queue.tryPush(line, &waiter));
    }
    EXPECT_EQ(pipe.written(), huge + small);
}

// Several serving threads at once, each offering its lines in order and
// waiting to be told whenever one is refused: no line is lost, none is
// written twice, each thread's lines keep their order, and no caller waits
// for good.
TEST(LineQueue, ConcurrentOfferersLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kLines = 2000;
    StalledPipe pipe;
    {
        LineQueue queue(pipe.writeEnd(), 8 * kLineCost);
        ASSERT_FALSE(queue.start());
        pipe.read();
        std::vector<std::thread> offerers;
        std::atomic<bool> stuck{false};
        for (int t = 0; t < kThreads; ++t) {
            offerers.emplace_back([&queue, &stuck, t] {
                EventWaiter waiter;
                for (int i = 0; i < kLines; ++i) {
                    std::string line = numberedLine(i, static_cast<char>('a' + t));
                    while (!queue.tryPush(line, &waiter)) {
                        if (!waiter.waitUntilTold()) {
                            stuck.store(true);
                            queue.forget(&waiter);
                            return;
                        }
                    }
                }
            });
        }
        for (auto& o : offerers) o.join();
        EXPECT_FALSE(stuck.load()) << "a refused caller was never told";
    }
    const std::string text = pipe.written();
    std::vector<int> next(kThreads, 0);
    for (std::size_t at = 0; at < text.size(); at += 100) {
        ASSERT_GE(text.size() - at, 100u) << "a cut line at the end";
        const int t = text[at + 5] - 'a';
        ASSERT_TRUE(t >= 0 && t < kThreads) << text.substr(at, 100);
        ASSERT_EQ(text.substr(at, 100), numberedLine(next[t], static_cast<char>('a' + t)))
            << "at byte " << at;
        ++next[t];
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines) << "thread " << t;
}

// The start-up lines and the last line are written on the caller's thread,
// after every line queued ahead of them; after the last one nothing more is
// taken.
TEST(LineQueue, LinesWrittenNowComeAfterTheQueuedOnes) {
    struct Case {
        const char* name;
        bool last;
    };
    for (const Case c : {Case{"writeNow", false}, Case{"writeLast", true}}) {
        SCOPED_TRACE(c.name);
        StalledPipe pipe;
        std::string expected;
        {
            LineQueue queue(pipe.writeEnd());
            ASSERT_FALSE(queue.start());
            for (int i = 0; i < 5; ++i) {
                std::string line = numberedLine(i);
                ASSERT_TRUE(queue.tryPush(line, nullptr));
                expected += numberedLine(i);
            }
            std::thread now([&] {
                if (c.last) {
                    queue.writeLast("the line\n");
                } else {
                    queue.writeNow("the line\n");
                }
            });
            pipe.read();
            now.join();
            expected += "the line\n";

            std::string after = "after\n";
            EXPECT_EQ(queue.tryPush(after, nullptr), !c.last);
            if (!c.last) expected += "after\n";
        }
        EXPECT_EQ(pipe.written(), expected);
    }
}

TEST(LineQueue, BeforeStartALineIsWrittenAtOnce) {
    StalledPipe pipe;
    pipe.read();
    LineQueue queue(pipe.writeEnd());
    std::string line = "at once\n";
    EXPECT_TRUE(queue.tryPush(line, nullptr));
    queue.push("and this\n");
    // Nothing is left to a writer thread: the output is complete now.
    EXPECT_EQ(pipe.written(), "at once\nand this\n");
}

TEST(LineQueueDeathTest, ABrokenPipeStillEndsTheProcess) {
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_DFL);
            int fds[2];
            if (::pipe(fds) != 0) std::_Exit(3);
            ::close(fds[0]);
            LineQueue queue(fds[1]);
            if (queue.start()) std::_Exit(4);
            std::string line = "nobody reads this\n";
            queue.tryPush(line, nullptr);
            // The writer thread's write raises the signal.
            ::sleep(30);
            std::_Exit(5);
        },
        testing::KilledBySignal(SIGPIPE), "");
}

}  // namespace
