// Test helpers for a log output whose reader has stalled: a pipe that
// starts full, and a caller that waits, as a worker does, to be told that
// the output has room again.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>

#include "ruelle/log/line_queue.hpp"

namespace ruelle::log::testing {

// A pipe whose write end stands for standard output. It starts full, as
// with a reader that stalled long ago, so that the queue's writer blocks on
// its first line; read() then takes everything until the write end closes.
class StalledPipe {
public:
    StalledPipe() {
        EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
        ::fcntl(fds_[1], F_SETPIPE_SZ, 4096);
        int flags = ::fcntl(fds_[1], F_GETFL);
        ::fcntl(fds_[1], F_SETFL, flags | O_NONBLOCK);
        const std::string chunk = "filler\n";
        while (true) {
            ssize_t n = ::write(fds_[1], chunk.data(), chunk.size());
            if (n <= 0) break;
            filler_.append(chunk, 0, static_cast<std::size_t>(n));
        }
        ::fcntl(fds_[1], F_SETFL, flags);
    }
    ~StalledPipe() {
        closeWriteEnd();
        if (reader_.joinable()) reader_.join();
        ::close(fds_[0]);
    }

    int writeEnd() const { return fds_[1]; }

    // Starts reading on a thread of its own.
    void read() {
        reader_ = std::thread([this] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fds_[0], buffer, sizeof buffer)) != 0) {
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return;
                text_.append(buffer, static_cast<std::size_t>(n));
            }
        });
    }

    // What was written after the filler, once the write end is closed.
    std::string written() {
        closeWriteEnd();
        if (reader_.joinable()) reader_.join();
        EXPECT_TRUE(text_.starts_with(filler_)) << "the filler is not read whole";
        return text_.substr(std::min(filler_.size(), text_.size()));
    }

private:
    void closeWriteEnd() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
    }

    int fds_[2] = {-1, -1};
    std::string filler_;
    std::string text_;
    std::thread reader_;
};

// A caller that offers lines and waits, as a worker does, on an eventfd.
class EventWaiter final : public RoomWaiter {
public:
    EventWaiter() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~EventWaiter() { ::close(fd_); }

    void roomMade() override {
        told_.fetch_add(1);
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
    }

    int told() const { return told_.load(); }

    // True once told (then ready to be told again), false after 10 s.
    bool waitUntilTold() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10'000) != 1) return false;
        std::uint64_t count;
        return ::read(fd_, &count, sizeof count) == sizeof count;
    }

private:
    int fd_;
    std::atomic<int> told_{0};
};

}  // namespace ruelle::log::testing
