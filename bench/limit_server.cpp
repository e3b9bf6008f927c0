// The benchmark's limit reference: about the least work an HTTP/1.1 server
// can do per request on this machine, so that the load benchmark can say how
// far our server is from the ceiling and not only from nginx.
//
// One thread per core of the process's affinity mask, each with its own
// listening socket on the port (SO_REUSEPORT: the kernel spreads the
// connections) and its own epoll loop. It answers every complete request head
// in what it read with one fixed reply (the head our server sends for a page,
// Date included, and the given body), the replies of a batch in one write.
// It parses nothing but the end of each head and a "Connection: close"; it is
// a yardstick, not a server.
//
//   limit_server PORT [BODY_FILE]   (without a file the body is 566 "x")
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ruelle/net/transport.hpp"

namespace {

constexpr std::size_t kReadBytes = 64 * 1024;
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kClose = "Connection: close";

struct Connection {
    explicit Connection(int socket) : fd(socket) {}
    int fd;
    bool closeAfterFlush = false;
    std::string in;       // the start of a head not complete yet
    std::string pending;  // replies the peer has not taken yet
};

// The reply with its Date field patched in place once a second; the closing
// variant says "Connection: close", as our server's does.
class Reply {
public:
    explicit Reply(std::string_view body) : keepAlive_(body, false), closing_(body, true) {}

    std::string_view current(bool close) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec != second_) {
            second_ = now.tv_sec;
            std::tm utc{};
            gmtime_r(&now.tv_sec, &utc);
            char date[32];
            std::size_t n = std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
            keepAlive_.setDate(std::string_view(date, n));
            closing_.setDate(std::string_view(date, n));
        }
        return close ? closing_.text : keepAlive_.text;
    }

private:
    struct Text {
        Text(std::string_view body, bool close) {
            text = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nDate: ";
            dateAt = text.size();
            text += "Thu, 01 Jan 1970 00:00:00 GMT\r\nContent-Length: ";
            text += std::to_string(body.size());
            text += close ? "\r\nConnection: close\r\n\r\n" : "\r\n\r\n";
            text += body;
        }
        void setDate(std::string_view date) { text.replace(dateAt, date.size(), date); }

        std::string text;
        std::size_t dateAt = 0;
    };

    Text keepAlive_;
    Text closing_;
    std::time_t second_ = -1;
};

int openListener(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4096) != 0) {
        std::perror("limit_server: listen");
        std::exit(1);
    }
    return fd;
}

class Loop {
public:
    Loop(int port, std::string_view body) : listener_(openListener(port)), reply_(body) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = nullptr;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &ev);
        scratch_.resize(kReadBytes);
    }

    [[noreturn]] void run() {
        epoll_event events[256];
        while (true) {
            int n = ::epoll_wait(epoll_, events, 256, -1);
            for (int i = 0; i < n; ++i) {
                auto* c = static_cast<Connection*>(events[i].data.ptr);
                if (c == nullptr) {
                    acceptAll();
                } else if (events[i].events & (EPOLLERR | EPOLLHUP)) {
                    destroy(c);
                } else if (!c->pending.empty()) {
                    if (events[i].events & EPOLLOUT) sendPending(c);
                } else {
                    onReadable(c);
                }
            }
        }
    }

private:
    void acceptAll() {
        while (true) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            auto* c = new Connection(fd);
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP;
            ev.data.ptr = c;
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
        }
    }

    void destroy(Connection* c) {
        ::close(c->fd);
        delete c;
    }

    void onReadable(Connection* c) {
        ssize_t n = ::read(c->fd, scratch_.data(), scratch_.size());
        if (n <= 0) {
            if (n < 0 && errno == EAGAIN) return;
            return destroy(c);
        }
        std::string_view data(scratch_.data(), static_cast<std::size_t>(n));
        if (!c->in.empty()) {
            c->in.append(data);
            data = c->in;
        }
        out_.clear();
        bool close = false;
        std::size_t pos = 0;
        while (true) {
            std::size_t end = data.find(kHeadEnd, pos);
            if (end == std::string_view::npos) break;
            std::string_view head = data.substr(pos, end - pos);
            close = head.find(kClose) != std::string_view::npos;
            out_.append(reply_.current(close));
            pos = end + kHeadEnd.size();
            if (close) break;
        }
        if (close) {
            c->in.clear();
        } else if (c->in.empty()) {
            c->in.assign(data.substr(pos));
        } else {
            c->in.erase(0, pos);
        }
        if (out_.empty()) return;
        c->closeAfterFlush = close;
        std::string_view rest = out_;
        while (!rest.empty()) {
            ssize_t sent = ::send(c->fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EAGAIN) break;
                return destroy(c);
            }
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
        if (!rest.empty()) {
            c->pending.assign(rest);
            watch(c, EPOLLOUT);
            return;
        }
        if (close) destroy(c);
    }

    void sendPending(Connection* c) {
        ssize_t sent = ::send(c->fd, c->pending.data(), c->pending.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN) return;
            return destroy(c);
        }
        c->pending.erase(0, static_cast<std::size_t>(sent));
        if (!c->pending.empty()) return;
        if (c->closeAfterFlush) return destroy(c);
        watch(c, EPOLLIN | EPOLLRDHUP);
    }

    void watch(Connection* c, std::uint32_t events) {
        epoll_event ev{};
        ev.events = events;
        ev.data.ptr = c;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c->fd, &ev);
    }

    int listener_;
    int epoll_;
    Reply reply_;
    std::string scratch_;
    std::string out_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: limit_server PORT [BODY_FILE]\n");
        return 2;
    }
    int port = std::atoi(argv[1]);
    std::string body(566, 'x');
    if (argc > 2) {
        std::ifstream file(argv[2], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "limit_server: cannot read %s\n", argv[2]);
            return 2;
        }
        body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::size_t threads = ruelle::net::usableCores();
    std::vector<std::thread> loops;
    for (std::size_t i = 0; i < threads; ++i) {
        loops.emplace_back([port, &body] { Loop(port, body).run(); });
    }
    std::printf("limit server on :%d, %zu threads, %zu-byte body\n", port, threads, body.size());
    std::fflush(stdout);
    for (auto& t : loops) t.join();
}
