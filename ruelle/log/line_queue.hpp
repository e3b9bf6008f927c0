// The output that the logs share: every line for one descriptor, whole and
// in order, each in one write.
//
// Until start() a line is written at once on the caller's thread. After it,
// lines go into a bounded queue that a writer thread of its own empties, so
// that a stalled reader of the output (a hung log shipper, a paused
// terminal) never stalls a thread that serves clients: such a thread offers
// its line with tryPush(), and a line that does not fit is handed back with
// a promise to tell the caller once there is room again.
//
// The bound counts each waiting line's bytes plus kEntryCost; the line
// being written still counts. A line larger than the whole bound is taken
// only into an empty queue, so that it is never refused for good. Refused
// callers are told once the queue is down to half its bound, so that they
// wake once per batch of room rather than once per line written.
//
// A broken pipe still ends the process: the writer thread's write raises
// SIGPIPE like any other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ruelle/base/error.hpp"

namespace ruelle::log {

// Told once, after a refused tryPush(), that the queue has room again.
// roomMade() runs on the writer thread under the queue's lock: it must only
// signal (set a flag, write an eventfd), never call back into the queue.
class RoomWaiter {
public:
    virtual void roomMade() = 0;

protected:
    ~RoomWaiter() = default;
};

class LineQueue {
public:
    static constexpr std::size_t kDefaultBound = 4 * 1024 * 1024;
    // What one waiting line costs besides its bytes (the string and the
    // allocator's bookkeeping).
    static constexpr std::size_t kEntryCost = 64;

    explicit LineQueue(int fd, std::size_t bound = kDefaultBound);
    LineQueue(const LineQueue&) = delete;
    LineQueue& operator=(const LineQueue&) = delete;
    // Writes what is still queued, then stops the writer.
    ~LineQueue();

    int fd() const { return fd_; }

    // Starts the writer thread; the failure to create it is returned.
    // Calling it again does nothing.
    Error start();

    // Queues `line` (one line with its LF; taken from the string) if it
    // fits, and says so. When it does not, `line` is left as it was and
    // `waiter`, if given, is told once there is room (the caller then
    // offers the line again). Never waits for the output; before start()
    // the line is written at once. After writeLast() every line is refused
    // and no waiter is told.
    bool tryPush(std::string& line, RoomWaiter* waiter);

    // For threads that may wait (not a serving thread): queues `line`,
    // waiting for room as long as it takes.
    void push(std::string line);

    // Waits until every line queued so far is written, then writes `line`
    // on the caller's thread; lines queued meanwhile wait for it.
    void writeNow(std::string_view line);

    // The same for the process's last line: every line offered from now on
    // is refused, so none is written after it.
    void writeLast(std::string_view line);

    // Unregisters `waiter` (which will not be told); for a waiter that goes
    // away before the queue.
    void forget(RoomWaiter* waiter);

private:
    bool fits(std::size_t cost) const;
    void writeInTurn(std::unique_lock<std::mutex>& lock, std::string_view line);
    void run();

    const int fd_;
    const std::size_t bound_;
    std::mutex mutex_;
    std::condition_variable work_;   // the writer waits for lines here
    std::condition_variable freed_;  // push(), writeNow() and writeLast() wait here
    std::deque<std::string> lines_;
    std::size_t bytes_ = 0;  // the cost of the queued lines and of the one being written
    std::vector<RoomWaiter*> waiters_;
    bool running_ = false;
    bool writing_ = false;  // one write at a time, whoever makes it
    bool closed_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace ruelle::log
