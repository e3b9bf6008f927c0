/*
 * Passes lines to one descriptor through a single write slot, writing_, which the writer thread
 * and direct callers take in turn. Once started, tryPush() and push() add a line's cost to bytes_
 * and wake run(), which writes with the mutex released and then gives the cost back. Before that,
 * they write on the caller's own thread.
 */
#include "ruelle/log/line_queue.hpp"

#include <algorithm>
#include <system_error>

#include "ruelle/base/error_text.hpp"
#include "ruelle/base/write_all.hpp"

namespace ruelle::log {

LineQueue::LineQueue(int fd, std::size_t bound) : fd_(fd), bound_(bound) {}

LineQueue::~LineQueue() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so that run() cannot miss the wake-up between testing its condition
        // and going to sleep.
        stopping_ = true;
    }
    work_.notify_all();
    if (thread_.joinable()) thread_.join();
}

Error LineQueue::start() {
    std::lock_guard lock(mutex_);
    if (running_) return {};
    try {
        // It waits for the lock until running_ is set.
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        // running_ stays false here, so lines are still written directly by their callers.
        return Error::fromText("log: start the writer thread: " + errorText(e.code().value()));
    }
    running_ = true;
    return {};
}

// With a bound of 1000 and 900 in use, a 36-byte line costs 100 and fits, while a 37-byte line
// does not.
bool LineQueue::fits(std::size_t cost) const { return bytes_ == 0 || bytes_ + cost <= bound_; }

bool LineQueue::tryPush(std::string& line, RoomWaiter* waiter) {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    if (!running_) {
        writeInTurn(lock, line);
        line.clear();
        return true;
    }
    const std::size_t cost = line.size() + kEntryCost;
    if (!fits(cost)) {
        // A waiter refused several times is registered once, so it is told once per batch of room.
        if (waiter != nullptr &&
            std::find(waiters_.begin(), waiters_.end(), waiter) == waiters_.end())
            waiters_.push_back(waiter);
        return false;
    }
    bytes_ += cost;
    lines_.push_back(std::move(line));
    line.clear();
    work_.notify_one();
    return true;
}

void LineQueue::push(std::string line) {
    std::unique_lock lock(mutex_);
    if (!running_ && !closed_) return writeInTurn(lock, line);
    const std::size_t cost = line.size() + kEntryCost;
    freed_.wait(lock, [&] { return closed_ || fits(cost); });
    // After the last line nothing more is written.
    if (closed_) return;
    bytes_ += cost;
    lines_.push_back(std::move(line));
    work_.notify_one();
}

void LineQueue::writeNow(std::string_view line) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return lines_.empty() && !writing_; });
    // The lock is still held after the wait, so the slot is taken before another line can get in.
    writeInTurn(lock, line);
}

void LineQueue::writeLast(std::string_view line) {
    std::unique_lock lock(mutex_);
    closed_ = true;
    waiters_.clear();
    freed_.notify_all();  // push() callers give up
    freed_.wait(lock, [&] { return lines_.empty() && !writing_; });
    writeInTurn(lock, line);
}

void LineQueue::forget(RoomWaiter* waiter) {
    std::lock_guard lock(mutex_);
    std::erase(waiters_, waiter);
}

void LineQueue::writeInTurn(std::unique_lock<std::mutex>& lock, std::string_view line) {
    freed_.wait(lock, [&] { return !writing_; });
    writing_ = true;
    // Other threads can queue lines during a slow write; writing_ alone keeps them from writing.
    lock.unlock();
    writeAll(fd_, line);
    lock.lock();
    writing_ = false;
    work_.notify_all();
    freed_.notify_all();
}

void LineQueue::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        work_.wait(lock, [&] { return !writing_ && (!lines_.empty() || stopping_); });
        // stopping_ ends the loop only once the queue is empty, which lets the destructor drain
        // it.
        if (lines_.empty()) return;  // stopping, with everything written
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        const std::size_t cost = line.size() + kEntryCost;
        writing_ = true;
        lock.unlock();
        writeAll(fd_, line);
        std::string().swap(line);  // freed outside the lock
        lock.lock();
        writing_ = false;
        bytes_ -= cost;
        // With a bound of 1000, waiters are told at 500 or less, then dropped; another refusal
        // registers them again.
        if (!waiters_.empty() && bytes_ <= bound_ / 2) {
            for (RoomWaiter* w : waiters_) w->roomMade();
            waiters_.clear();
        }
        freed_.notify_all();
    }
}

}  // namespace ruelle::log
