#include "ruelle/net/worker.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "ruelle/base/buffer_memory.hpp"
#include "ruelle/base/error_text.hpp"
#include "ruelle/http/limits.hpp"

namespace ruelle::net {
namespace {

constexpr unsigned kRequeueEvery = 8;

// Sends what the socket takes of `data` and drops it from `data`; 0 when
// all of it went or the socket is full (EAGAIN), else the errno.
int sendSome(int fd, std::string_view& data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN ? 0 : errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

struct Connection {
    int fd = -1;
    std::uint32_t interest = 0;
    http::ConnectionInput input;
    std::string pending;  // reply bytes the peer has not taken yet
    bool closeAfterFlush = false;
    bool draining = false;
    std::size_t drained = 0;
};

Worker::Worker(http::RequestHandler& handler, log::TransportLog& log) : loop_(handler, log, this) {
    scratch_.resize(http::kReadScratchBytes);
}

Worker::~Worker() {
    if (epoll_ >= 0) ::close(epoll_);
    if (wakeup_ >= 0) ::close(wakeup_);
}

namespace {
// The epoll tag of the shared listener (the wake-up descriptor's is null).
char listenerTag;

Error startFailure(std::string_view call, int code) {
    return Error::fromText("start workers: " + std::string(call) + ": " + errorText(code));
}
}  // namespace

Error Worker::open(int listenFd, AcceptTrouble& trouble) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return startFailure("epoll_create1", errno);
    wakeup_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeup_ < 0) return startFailure("eventfd", errno);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;  // the wake-up descriptor
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeup_, &ev) != 0) {
        return startFailure("epoll_ctl", errno);
    }
    listener_ = listenFd;
    trouble_ = &trouble;
    if (int code = watchListener(true)) return startFailure("epoll_ctl", code);
    return {};
}

Error Worker::start() {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        return startFailure("thread", e.code().value());
    }
    thread_.detach();
    return {};
}

int Worker::watchListener(bool on) {
    if (on == accepting_) return 0;
    if (!on) {
        // This fails only where the listener is not watched anyway.
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);
        accepting_ = false;
        return 0;
    }
    // One worker is woken per pending connection, not all of them.
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.ptr = &listenerTag;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &ev) != 0) return errno;
    accepting_ = true;
    return 0;
}

void Worker::handOverAccepting(int code) {
    // The accept loop retries with its backoff and logs; this worker waits
    // until told to accept again (the loop always says so after it has
    // handled a report), and then watches the listener anew.
    wantAccepting_.store(false);
    watchListener(false);
    trouble_->report(code);
}

void Worker::wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeup_, &one, sizeof one);
}

void Worker::setAccepting(bool accept) {
    // Only the last word counts, however late the worker reads it.
    wantAccepting_.store(accept);
    wake();
}

void Worker::acceptOne() {
    // A readiness reported in the same batch as a pause.
    if (!accepting_) return;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    int code = errno;
    if (fd >= 0) {
        // The kernel hands a new connection to the first idle worker in the
        // listener's queue, so under light load one worker would collect
        // them all; going to the end of the queue now and then spreads them
        // for a couple of system calls per kRequeueEvery accepts.
        if (++acceptedSinceRequeue_ == kRequeueEvery) {
            acceptedSinceRequeue_ = 0;
            watchListener(false);
            if (int failure = watchListener(true)) handOverAccepting(failure);
        }
        return serveNew(fd);
    }
    // Another worker took it.
    if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) return;
    handOverAccepting(code);
}

void Worker::adopt(int fd) {
    bool wasEmpty;
    {
        std::lock_guard lock(incomingMutex_);
        wasEmpty = incoming_.empty();
        incoming_.push_back(fd);
    }
    // One wake-up per batch of new connections is enough.
    if (wasEmpty) wake();
}

void Worker::takeIncoming() {
    std::uint64_t count;
    [[maybe_unused]] auto n = ::read(wakeup_, &count, sizeof count);
    if (roomMade_.exchange(false)) resumeParked();
    if (int code = watchListener(wantAccepting_.load())) handOverAccepting(code);
    {
        std::lock_guard lock(incomingMutex_);
        taken_.swap(incoming_);
    }
    for (int fd : taken_) serveNew(fd);
    taken_.clear();
}

void Worker::serveNew(int fd) {
    auto* c = new Connection;
    c->fd = fd;
    c->interest = EPOLLIN | EPOLLRDHUP;
    epoll_event ev{};
    ev.events = c->interest;
    ev.data.ptr = c;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        ++unwatchableConnections_;
        ::close(fd);
        delete c;
        return;
    }
    // The first request has usually arrived with the connection: read it now
    // rather than after another round of the event loop.
    onReadable(c);
}

void Worker::release() {
    released_.store(true);
    released_.notify_one();
}

void Worker::run() {
    released_.wait(false);
    constexpr int kMaxEvents = 256;
    epoll_event events[kMaxEvents];
    while (true) {
        int n = ::epoll_wait(epoll_, events, kMaxEvents, -1);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.ptr == nullptr) {
                takeIncoming();
            } else if (events[i].data.ptr == &listenerTag) {
                acceptOne();
            } else {
                onEvent(static_cast<Connection*>(events[i].data.ptr), events[i].events);
            }
        }
    }
}

void Worker::onEvent(Connection* c, std::uint32_t events) {
    if (events & EPOLLERR) return destroy(c);
    if (!c->pending.empty()) {
        if (events & EPOLLHUP) return destroy(c);
        if (events & EPOLLOUT) onWritable(c);
        return;
    }
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) onReadable(c);
}

bool Worker::setInterest(Connection* c, std::uint32_t events) {
    if (c->interest == events) return true;
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = c;
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, c->fd, &ev) != 0) {
        // Left as it was, the connection would wait for an event that never
        // comes.
        ++unwatchableConnections_;
        destroy(c);
        return false;
    }
    c->interest = events;
    return true;
}

void Worker::destroy(Connection* c) {
    ::close(c->fd);  // also removes it from the epoll set
    const std::size_t freed = c->input.capacity() + c->pending.capacity();
    delete c;
    afterFreeing(freed);
}

void Worker::drain(Connection* c) {
    while (true) {
        ssize_t n = ::read(c->fd, scratch_.data(), scratch_.size());
        if (n > 0) {
            c->drained += static_cast<std::size_t>(n);
            if (c->drained > http::kMaxClosingDrainBytes) return destroy(c);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        return destroy(c);
    }
}

void Worker::onReadable(Connection* c) {
    if (c->draining) return drain(c);
    ssize_t n = ::read(c->fd, scratch_.data(), scratch_.size());
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        return destroy(c);
    }
    if (n == 0) return destroy(c);  // the peer is done; a partial request dies with it
    serve(c, std::string_view(scratch_.data(), static_cast<std::size_t>(n)));
}

void Worker::onWritable(Connection* c) {
    ssize_t n = ::send(c->fd, c->pending.data(), c->pending.size(), MSG_NOSIGNAL);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        return destroy(c);
    }
    c->pending.erase(0, static_cast<std::size_t>(n));
    if (!c->pending.empty()) return;
    releaseBuffer(c->pending);
    if (c->closeAfterFlush) return startClosing(c);
    if (!setInterest(c, EPOLLIN | EPOLLRDHUP)) return;
    // Complete requests may wait behind a batch that was cut short.
    if (c->input.hasPending()) serve(c, {});
}

void Worker::startClosing(Connection* c) {
    // Half-close so the peer sees the end of the replies, then drop what it
    // still sends until it closes too. Closing at once would turn any byte
    // that the peer sends late into a reset, which can destroy replies that
    // are still on their way.
    ::shutdown(c->fd, SHUT_WR);
    c->draining = true;
    c->input.release();
    setInterest(c, EPOLLIN | EPOLLRDHUP);
}

void Worker::serve(Connection* c, std::string_view received) {
    http::Batch batch = loop_.feed(c->input, received);
    // A batch cut short goes on once its replies are all sent.
    while (!batch.held && flush(c, batch.close) && c->pending.empty() && batch.cut)
        batch = loop_.feed(c->input, {});
    if (batch.held) park(c, batch);
}

void Worker::park(Connection* c, const http::Batch& batch) {
    std::string_view out = loop_.out();
    std::string_view before = out.substr(0, batch.heldFrom);
    // The rest goes once the connection goes on; a peer that is gone is
    // found gone then.
    sendSome(c->fd, before);
    out.remove_prefix(batch.heldFrom - before.size());
    c->pending.assign(out);
    c->closeAfterFlush = batch.close;
    // Out of the epoll set, so that nothing it reports (not even a hang-up)
    // comes in while it waits; its descriptor stays open, which keeps the
    // number of parked connections, and their memory, bounded.
    // This fails only where the connection is not watched anyway.
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
    c->interest = 0;
    parked_.push_back(c);
}

void Worker::roomMade() {
    roomMade_.store(true);
    wake();
}

void Worker::resumeParked() {
    // In the order they were parked; the first that finds no room again
    // keeps its place, and the output tells this worker when there is more.
    std::size_t ready = 0;
    while (ready < parked_.size() && loop_.offerHeld(parked_[ready]->input)) ++ready;
    if (ready == 0) return;
    const auto end = parked_.begin() + static_cast<std::ptrdiff_t>(ready);
    resumed_.assign(parked_.begin(), end);
    parked_.erase(parked_.begin(), end);
    // Going on may park a connection again.
    for (Connection* c : resumed_) unpark(c);
    resumed_.clear();
}

void Worker::unpark(Connection* c) {
    c->interest = c->pending.empty() ? EPOLLIN | EPOLLRDHUP : EPOLLOUT;
    epoll_event ev{};
    ev.events = c->interest;
    ev.data.ptr = c;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &ev) != 0) {
        ++unwatchableConnections_;
        return destroy(c);
    }
    if (!c->pending.empty()) return onWritable(c);
    if (c->closeAfterFlush) return startClosing(c);
    if (c->input.hasPending()) serve(c, {});
}

bool Worker::flush(Connection* c, bool closeAfter) {
    std::string_view data = loop_.out();
    if (sendSome(c->fd, data) != 0) {
        destroy(c);
        return false;
    }
    if (!data.empty()) {
        c->pending.assign(data);
        c->closeAfterFlush = closeAfter;
        return setInterest(c, EPOLLOUT);
    }
    if (!closeAfter) return true;
    startClosing(c);
    return false;
}

}  // namespace ruelle::net
