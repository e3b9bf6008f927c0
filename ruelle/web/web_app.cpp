#include "ruelle/web/web_app.hpp"

#include <ctime>
#include <mutex>

#include "ruelle/net/descriptor_limit.hpp"
#include "ruelle/net/listener.hpp"
#include "ruelle/net/transport.hpp"
#include "ruelle/web/banner.hpp"
#include "ruelle/web/error_body.hpp"
#include "ruelle/web/identity.hpp"

namespace ruelle::web {
namespace {

constexpr std::string_view kAllowKey = "ruelle.allow";

Error notFoundHandler(RequestContext&) { return notFoundError(); }

Error methodNotAllowedHandler(RequestContext& c) {
    std::string_view allow = c.get(kAllowKey);
    if (!allow.empty()) c.reply().headers().set("Allow", allow);
    return methodNotAllowedError();
}

Error optionsHandler(RequestContext& c) {
    c.reply().headers().add("Allow", c.get(kAllowKey));
    return c.statusOnly(204);
}

const RouteHandler kNotFound = notFoundHandler;
const RouteHandler kMethodNotAllowed = methodNotAllowedHandler;
const RouteHandler kOptions = optionsHandler;

}  // namespace

WebApp::WebApp(int fd)
    : output_(fd),
      log_(std::string(kName), output_),
      transportLog_(std::string(kName), output_),
      colour_(fd) {}

RouteRecord WebApp::add(std::string_view method, std::string_view path, RouteHandler handler,
                        std::string_view name) {
    std::string key = std::string(method) + std::string(path);
    auto found = handlerIds_.find(key);
    HandlerId id;
    if (found != handlerIds_.end()) {
        id = found->second;
        handlers_[id] = std::move(handler);
    } else {
        id = handlers_.size();
        handlers_.push_back(std::move(handler));
        handlerIds_.emplace(key, id);
    }
    router_.add(method, path, id);
    RouteRecord record{std::string(method), std::string(path), std::string(name)};
    records_[key] = record;
    return record;
}

void WebApp::findRoute(std::string_view method, std::string_view path, RequestContext& c) {
    RouteOutcome o = router_.find(method, path, c.paramSlots());
    switch (o.kind) {
        case RouteOutcome::Kind::Matched:
            c.handler = &handlers_[o.handler];
            c.setRoute(o.routePath, o.paramNames);
            return;
        case RouteOutcome::Kind::MethodNotAllowed:
            c.setRoute(o.routePath, {});
            c.set(kAllowKey, std::string(o.allow));
            c.handler = method == "OPTIONS" ? &kOptions : &kMethodNotAllowed;
            return;
        case RouteOutcome::Kind::NotFound:
            return;
    }
}

Error WebApp::runChain(std::size_t step, RequestContext& c) {
    if (step < steps_.size()) {
        auto rest = [this, step](RequestContext& ctx) { return runChain(step + 1, ctx); };
        return steps_[step]->handle(c, Next(rest));
    }
    findRoute(c.request().method(), c.request().routingPath(), c);
    return (*c.handler)(c);
}

void WebApp::serve(http::Request& request, http::ResponseWriter& w) {
    RequestContext* c = acquireContext();
    // Given back even when a handler throws (the transport catches it).
    struct Release {
        WebApp* app;
        RequestContext* c;
        ~Release() { app->releaseContext(c); }
    } release{this, c};
    c->reset(request, w, router_.maxParams());
    c->handler = &kNotFound;
    if (Error e = runChain(0, *c)) handleError(e, *c);
}

void WebApp::handleError(const Error& error, RequestContext& c) {
    if (c.reply().committed()) return;
    const CodedError* coded = error.as<CodedError>();
    if (coded != nullptr) {
        if (const CodedError* inner = coded->inner().as<CodedError>()) coded = inner;
    }
    // Any other error's own text is neither sent nor logged.
    static const CodedError kInternal(500, "Internal Server Error");
    if (coded == nullptr) coded = &kInternal;

    Error sent;
    if (c.request().method() == "HEAD") {
        sent = c.statusOnly(coded->status());
    } else {
        sent = c.json(coded->status(), ErrorBody{coded->message()});
    }
    if (sent) log_.error(sent.text(), c.reply().lineSink());
}

// Contexts are pooled per thread: a worker answers one request at a time,
// so its pool never lends a context to two requests at once and needs no
// lock.
namespace {
std::vector<std::unique_ptr<RequestContext>>& contextPool() {
    thread_local std::vector<std::unique_ptr<RequestContext>> pool;
    return pool;
}
}  // namespace

RequestContext* WebApp::acquireContext() {
    auto& pool = contextPool();
    for (std::size_t i = pool.size(); i-- > 0;) {
        if (&pool[i]->app() == this) {
            RequestContext* c = pool[i].release();
            pool[i] = std::move(pool.back());
            pool.pop_back();
            return c;
        }
    }
    return new RequestContext(*this);
}

void WebApp::releaseContext(RequestContext* c) {
    c->forgetQuery();
    contextPool().emplace_back(c);
}

Error WebApp::start(std::string_view address) {
    std::unique_lock lock(startLock_);
    address_ = address;
    colour_.retest();
    output_.writeNow(banner(colour_));

    // The time zone of the log lines is read now rather than on a worker's
    // first reply (the Date header's formatting loads it too), so that no
    // serving thread waits on a file and a later shortage of descriptors
    // cannot make the log fall back to UTC.
    ::tzset();
    net::raiseDescriptorLimit();
    auto listener = net::Listener::open(address_);
    if (!listener.ok()) return listener.error;
    // From here on, lines written while serving never wait for the output.
    if (Error e = output_.start()) return e;
    // The server is announced only once it can serve.
    net::Transport transport(*this, transportLog_);
    if (Error e = transport.open(listener.value)) return e;
    output_.writeNow(startedLine(colour_, listener.value.address()));
    lock.unlock();

    return transport.serve(listener.value);
}

}  // namespace ruelle::web
