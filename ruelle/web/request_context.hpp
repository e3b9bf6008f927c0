// One request as its handler sees it: the request, the reply, the matched
// route and its parameters, the query (parsed at first use) and the WebApp.
// Contexts are pooled and reused; a handler must not keep one beyond its
// own return.
#pragma once

#include <any>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ruelle/base/error.hpp"
#include "ruelle/http/request.hpp"
#include "ruelle/json/encoder.hpp"
#include "ruelle/web/query.hpp"
#include "ruelle/web/reply_writer.hpp"

namespace ruelle::web {

class WebApp;
class RequestContext;

using RouteHandler = std::function<Error(RequestContext&)>;

class RequestContext {
public:
    explicit RequestContext(WebApp& app) : app_(&app) {}

    void reset(http::Request& request, http::ResponseWriter& transport, std::size_t paramSlots);
    // Called when the request is done: what an outsized query took is given
    // back rather than kept in the pool.
    void forgetQuery();

    http::Request& request() { return *request_; }
    ReplyWriter& reply() { return reply_; }
    WebApp& app() { return *app_; }

    // The matched route path as registered ("/actualite/:article"): what a
    // handler serving several routes would tell them apart by. The site's
    // handlers each serve one route and do not read it.
    std::string_view routePath() const { return routePath_; }
    // The value of the parameter `name` of the matched route; empty if none.
    std::string_view param(std::string_view name) const;
    const QueryValues& query();

    // The per-request store.
    void set(std::string_view key, std::string value);
    std::string_view get(std::string_view key) const;

    // Replies. Each returns the result of its write.
    Error render(int status, std::string_view name, const std::any* data);
    Error text(int status, std::string_view text);
    Error bytes(int status, std::string_view contentType, std::string_view body);
    Error statusOnly(int status);
    template <class T>
    Error json(int status, const T& value);

    // Set by route lookup.
    const RouteHandler* handler = nullptr;
    std::span<std::string_view> paramSlots() { return {params_.data(), params_.size()}; }
    void setRoute(std::string_view path, std::span<const std::string> names) {
        routePath_ = path;
        paramNames_ = names;
    }

private:
    bool wantsIndentedJson();

    WebApp* app_;
    http::Request* request_ = nullptr;
    ReplyWriter reply_;
    std::string_view routePath_;
    std::span<const std::string> paramNames_;
    std::vector<std::string_view> params_;
    QueryValues query_;
    bool queryParsed_ = false;
    std::vector<std::pair<std::string, std::string>> store_;
};

// The JSON body buffer of the calling thread, reused across replies.
std::string& jsonScratch();

template <class T>
Error RequestContext::json(int status, const T& value) {
    std::string& body = jsonScratch();
    body.clear();
    json::Encoder e(body, wantsIndentedJson());
    toJson(e, value);
    e.finish();
    return bytes(status, "application/json; charset=UTF-8", body);
}

}  // namespace ruelle::web
