// A worker: one thread with its own epoll loop that accepts connections from
// the shared listener (and takes those the accept loop hands it) and serves
// each for its whole life, so nothing on the request path takes a lock.
//
// A connection is a small state machine: wait until readable, read into the
// worker's scratch buffer, answer every complete request in it, in order,
// into one output buffer (the request loop, http/request_loop.hpp, decides
// what the bytes mean), and send the batch with one write. Only a request
// that arrived in part, or a reply that the peer does not take in at once,
// makes the connection hold memory of its own; an idle keep-alive connection
// holds almost none. While a reply waits to be sent the connection is not
// read, so a peer that never reads its replies costs bounded memory and
// never blocks the worker's other connections.
//
// A request whose log line finds no room in the log's output parks its
// connection: the replies before it go out, its own reply and its line
// wait, and the connection leaves the epoll set (its descriptor stays open)
// until the output's writer says there is room; then the parked
// connections, oldest first, queue their lines and go on where they
// stopped. The worker's other connections are served meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ruelle/base/error.hpp"
#include "ruelle/http/handler.hpp"
#include "ruelle/http/request_loop.hpp"
#include "ruelle/log/line_queue.hpp"
#include "ruelle/log/transport_log.hpp"
#include "ruelle/net/accept_loop.hpp"

namespace ruelle::net {

struct Connection;

class Worker final : private log::RoomWaiter {
public:
    Worker(http::RequestHandler& handler, log::TransportLog& log);
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // Only a worker whose thread never started may be destroyed.
    ~Worker();

    // Makes the event loop, watching its wake-up descriptor and `listenFd`
    // (non-blocking, shared with the other workers); an error names the
    // call that failed. Accept failures will be reported to `trouble`.
    Error open(int listenFd, AcceptTrouble& trouble);

    // Starts the thread of an opened worker; it runs until the process ends,
    // but serves nothing until release().
    Error start();

    // Lets a started worker accept and serve; called once the server has
    // announced that it is started, so that no request is answered (nor
    // logged) before that line.
    void release();

    // Hands a connected socket to this worker; callable from any thread.
    void adopt(int fd);

    // Stops or restarts this worker's accepting; callable from any thread.
    void setAccepting(bool accept);

private:
    void run();
    // Wakes the worker's thread (the wake-up descriptor).
    void wake();
    void takeIncoming();
    void acceptOne();
    // 0, or the errno of a failure to watch the listener.
    int watchListener(bool on);
    // Leaves accepting to the accept loop after a failed accept, or a
    // failed watch of the listener while serving (which the loop logs as an
    // accept failure with that errno, and retries the same way).
    void handOverAccepting(int code);
    void serveNew(int fd);
    void onEvent(Connection* c, std::uint32_t events);
    void onReadable(Connection* c);
    void onWritable(Connection* c);
    void drain(Connection* c);
    // Answers what `received` completes and sends the replies.
    void serve(Connection* c, std::string_view received);
    // Sends what may go of a batch whose last request holds log lines and
    // sets the connection aside until the lines are queued.
    void park(Connection* c, const http::Batch& batch);
    // Called on the log's writer thread: wakes this worker.
    void roomMade() override;
    // Queues the held lines of the parked connections, oldest first, and
    // lets those whose lines are all queued go on.
    void resumeParked();
    void unpark(Connection* c);
    // Sends the loop's output; true if the connection may be read on.
    bool flush(Connection* c, bool closeAfter);
    void startClosing(Connection* c);
    // False when the connection could not be watched so, and was closed.
    bool setInterest(Connection* c, std::uint32_t events);
    void destroy(Connection* c);

    int epoll_ = -1;
    int wakeup_ = -1;
    std::mutex incomingMutex_;
    std::vector<int> incoming_;
    std::vector<int> taken_;
    std::thread thread_;
    int listener_ = -1;
    AcceptTrouble* trouble_ = nullptr;
    bool accepting_ = false;
    unsigned acceptedSinceRequeue_ = 0;
    std::atomic<bool> wantAccepting_{true};
    std::atomic<bool> released_{false};
    // Connections closed because epoll would not watch them (no memory for
    // the watch, or the user's limit of watches reached); the others are
    // served on. Written by the worker's thread only; read with a debugger.
    std::uint64_t unwatchableConnections_ = 0;
    std::atomic<bool> roomMade_{false};
    std::vector<Connection*> parked_;   // oldest first
    std::vector<Connection*> resumed_;  // reused by resumeParked()

    std::string scratch_;
    http::RequestLoop loop_;
};

}  // namespace ruelle::net
