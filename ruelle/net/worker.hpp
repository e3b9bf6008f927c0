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
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ruelle/http/handler.hpp"
#include "ruelle/http/request_loop.hpp"
#include "ruelle/log/transport_log.hpp"
#include "ruelle/net/accept_loop.hpp"

namespace ruelle::net {

struct Connection;

class Worker {
public:
    Worker(http::RequestHandler& handler, log::TransportLog& log);
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts the worker's thread, accepting from `listenFd` (non-blocking,
    // shared with the other workers); it runs until the process ends.
    // Accept failures are reported to `trouble`.
    void start(int listenFd, AcceptTrouble& trouble);

    // Hands a connected socket to this worker; callable from any thread.
    void adopt(int fd);

    // Stops or restarts this worker's accepting; callable from any thread.
    void setAccepting(bool accept);

private:
    void run();
    void takeIncoming();
    void acceptOne();
    void watchListener(bool on);
    void serveNew(int fd);
    void onEvent(Connection* c, std::uint32_t events);
    void onReadable(Connection* c);
    void onWritable(Connection* c);
    void drain(Connection* c);
    // Answers what `received` completes and sends the replies.
    void serve(Connection* c, std::string_view received);
    // Sends the loop's output; true if the connection may be read on.
    bool flush(Connection* c, bool closeAfter);
    void startClosing(Connection* c);
    void setInterest(Connection* c, std::uint32_t events);
    void destroy(Connection* c);

    http::RequestHandler& handler_;
    log::TransportLog& log_;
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

    std::string scratch_;
    http::RequestLoop loop_{handler_, log_};
};

}  // namespace ruelle::net
