// The site's WebApp without a socket, for the micro-benchmarks and the
// allocation test: built the way Execute builds it (renderer, trailing-slash
// trim, the eleven routes) but never started, and a driver that feeds it
// request bytes the way a worker does, replies landing in a string.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ruelle/base/panic.hpp"
#include "ruelle/http/request.hpp"
#include "ruelle/http/request_parser.hpp"
#include "ruelle/http/response_writer.hpp"
#include "ruelle/http/transport_reply.hpp"
#include "ruelle/web/trailing_slash_trim.hpp"
#include "ruelle/web/web_app.hpp"
#include "server.hpp"

namespace sitebench {

// The same renderer, step and routes as Execute; the log goes to `logFd`.
inline std::unique_ptr<ruelle::web::WebApp> makeSiteApp(int logFd = 2) {
    auto app = std::make_unique<ruelle::web::WebApp>(logFd);
    if (ruelle::Error e = setUpSite(*app)) ruelle::panic(e.text());
    return app;
}

// One connection's request path as a worker runs it, without the socket:
// the parser, the Request and the ResponseWriter are reused from request to
// request, and every reply is appended to out().
class Exchange {
public:
    explicit Exchange(ruelle::http::RequestHandler& handler) : handler_(handler) {}

    // Answers every complete request in `bytes`, in order; returns how many.
    // A request the transport refuses gets its refusal and ends the batch.
    std::size_t feed(std::string_view bytes) {
        std::size_t answered = 0;
        while (!bytes.empty()) {
            ruelle::http::ParseOutcome o = parser_.parse(bytes, request_.head);
            if (o.kind == ruelle::http::ParseOutcome::Kind::Incomplete) break;
            if (o.kind == ruelle::http::ParseOutcome::Kind::Refused) {
                ruelle::http::appendRefusal(out_, o.status, o.reason);
                break;
            }
            answer();
            ++answered;
            bytes.remove_prefix(o.consumed);
        }
        return answered;
    }

    std::string& out() { return out_; }

private:
    void answer() {
        ruelle::http::RequestHead& head = request_.head;
        bool keepAlive =
            !head.connectionClose && !head.bodyNotRead &&
            (head.version == ruelle::http::Version::Http11 || head.connectionKeepAlive);
        if (head.asteriskTarget) {
            ruelle::http::appendOptionsAsterisk(out_, head.version, keepAlive);
            return;
        }
        if (!request_.prepareTargetForms()) {
            ruelle::http::appendRefusal(out_, 400, "malformed request target");
            return;
        }
        writer_.begin(head.version, head.method == "HEAD", keepAlive);
        handler_.serve(request_, writer_);
        writer_.finish();
    }

    ruelle::http::RequestHandler& handler_;
    ruelle::http::RequestParser parser_;
    ruelle::http::Request request_;
    std::string out_;
    std::string staging_;
    ruelle::http::ResponseWriter writer_{out_, staging_};
};

}  // namespace sitebench
