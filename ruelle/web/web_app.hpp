// The HTTP routing layer's instance: the route table and its records, the
// pre-routing steps, the page renderer, the error responder, the logs and
// the listener. Everything is set up before start(); afterwards the table is
// only read, by every connection's worker at once, without locks.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ruelle/base/error.hpp"
#include "ruelle/http/handler.hpp"
#include "ruelle/log/colour.hpp"
#include "ruelle/log/line_queue.hpp"
#include "ruelle/log/server_log.hpp"
#include "ruelle/log/transport_log.hpp"
#include "ruelle/web/coded_error.hpp"
#include "ruelle/web/page_renderer.hpp"
#include "ruelle/web/pre_routing_step.hpp"
#include "ruelle/web/request_context.hpp"
#include "ruelle/web/route_record.hpp"
#include "ruelle/web/router.hpp"

namespace ruelle::web {

class WebApp final : public http::RequestHandler {
public:
    // Output goes to `fd` (standard output by default).
    explicit WebApp(int fd = 1);

    void setRenderer(std::shared_ptr<PageRenderer> renderer) { renderer_ = std::move(renderer); }
    PageRenderer* renderer() const { return renderer_.get(); }

    void pre(std::unique_ptr<PreRoutingStep> step) { steps_.push_back(std::move(step)); }

    // Registers a route; a second registration of the same method and path
    // replaces it (and its record). `name` is the handler's qualified name.
    RouteRecord add(std::string_view method, std::string_view path, RouteHandler handler,
                    std::string_view name);

    // The record set, keyed by method and path.
    const std::map<std::string, RouteRecord>& records() const { return records_; }

    log::ServerLog& logger() { return log_; }
    // The transport's diagnostics, on the same output.
    log::TransportLog& transportLog() { return transportLog_; }
    // The output that both logs share.
    log::LineQueue& output() { return output_; }

    // Writes the banner, listens on `address` (":8080"), starts the logs'
    // writer, writes the started line and serves until listening or
    // accepting fails; returns the failure.
    Error start(std::string_view address);

    // The request entry: called by the transport for every parsed request.
    void serve(http::Request& request, http::ResponseWriter& w) override;

    // The error responder: turns an error into the reply.
    void handleError(const Error& error, RequestContext& c);

    // Route lookup; fills the context's handler, route and parameters.
    void findRoute(std::string_view method, std::string_view path, RequestContext& c);

private:
    Error runChain(std::size_t step, RequestContext& c);
    RequestContext* acquireContext();
    void releaseContext(RequestContext* c);

    log::LineQueue output_;
    log::ServerLog log_;
    log::TransportLog transportLog_;
    log::ColourOutput colour_;
    // The start lock: start() holds it, exclusively, from the banner to the
    // started line, so that a second start() on the same app waits until the
    // first one serves; nothing else takes it.
    std::shared_mutex startLock_;
    std::string address_;
    std::shared_ptr<PageRenderer> renderer_;
    std::vector<std::unique_ptr<PreRoutingStep>> steps_;
    Router router_;
    std::vector<RouteHandler> handlers_;
    std::map<std::string, HandlerId> handlerIds_;
    std::map<std::string, RouteRecord> records_;
};

}  // namespace ruelle::web
