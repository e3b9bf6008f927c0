// The site's WebApp without a socket, for the micro-benchmarks and the
// allocation test: built the way Execute builds it (renderer, trailing-slash
// trim, the eleven routes) but never started, and one connection to it
// through the transport's own request loop, replies landing in a string.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ruelle/base/panic.hpp"
#include "ruelle/http/request_loop.hpp"
#include "ruelle/web/web_app.hpp"
#include "server.hpp"

namespace sitebench {

// The same renderer, step and routes as Execute; the log goes to `logFd`.
inline std::unique_ptr<ruelle::web::WebApp> makeSiteApp(int logFd = 2) {
    auto app = std::make_unique<ruelle::web::WebApp>(logFd);
    if (ruelle::Error e = setUpSite(*app)) ruelle::panic(e.text());
    return app;
}

// One connection's request path as a worker runs it, without the socket.
class SiteConnection {
public:
    explicit SiteConnection(ruelle::web::WebApp& app) : loop_(app, app.transportLog()) {}

    // Answers every complete request in `bytes` after what is pending.
    ruelle::http::Batch feed(std::string_view bytes) { return loop_.feed(input_, bytes); }
    // The replies of the last feed.
    const std::string& out() const { return loop_.out(); }

private:
    ruelle::http::RequestLoop loop_;
    ruelle::http::ConnectionInput input_;
};

}  // namespace sitebench
