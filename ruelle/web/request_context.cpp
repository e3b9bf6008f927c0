/*
 * Carries one request from reset to its reply. The context is rebound to a request and its
 * transport, the query is parsed only when first asked for, and the reply helpers meet in bytes(),
 * which settles the content type, commits the status and then writes. Page and JSON bodies are
 * built in per-thread buffers first.
 */
#include "ruelle/web/request_context.hpp"

#include "ruelle/web/web_app.hpp"

namespace ruelle::web {

std::string& jsonScratch() {
    thread_local std::string body;
    return body;
}

namespace {

std::string& renderScratch() {
    thread_local std::string page;
    return page;
}

}  // namespace

void RequestContext::reset(http::Request& request, http::ResponseWriter& transport,
                           std::size_t paramSlots) {
    request_ = &request;
    reply_.reset(transport);
    handler = nullptr;
    routePath_ = {};
    paramNames_ = {};
    // Leaves exactly this many empty slots, so no value of the previous request survives, and
    // reuses the vector's memory.
    params_.assign(paramSlots, std::string_view());
    forgetQuery();
    store_.clear();
}

void RequestContext::forgetQuery() {
    if (!queryParsed_) return;
    query_.clear();
    queryParsed_ = false;
}

std::string_view RequestContext::param(std::string_view name) const {
    // Slots can outnumber the matched route's names, so the shorter of the two bounds the search.
    for (std::size_t i = 0; i < paramNames_.size() && i < params_.size(); ++i)
        if (paramNames_[i] == name) return params_[i];
    return {};
}

const QueryValues& RequestContext::query() {
    if (!queryParsed_) {
        query_.parse(request_->queryAsSent());
        queryParsed_ = true;
    }
    return query_;
}

void RequestContext::set(std::string_view key, std::string value) {
    for (auto& [k, v] : store_) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    store_.emplace_back(std::string(key), std::move(value));
}

// The view points into the store: setting the same key again or resetting the context ends its
// validity.
std::string_view RequestContext::get(std::string_view key) const {
    for (const auto& [k, v] : store_)
        if (k == key) return v;
    return {};
}

bool RequestContext::wantsIndentedJson() { return query().has("pretty"); }

Error RequestContext::render(int status, std::string_view name, const std::any* data) {
    PageRenderer* renderer = app_->renderer();
    if (renderer == nullptr) return Error::fromText("renderer not registered");
    // A fresh, empty buffer for this render; its memory is reused.
    std::string& page = renderScratch();
    page.clear();
    tmpl::StringWriter w(page);
    // Returning here leaves the reply uncommitted, so the caller can still send an error status.
    if (Error e = renderer->Render(w, name, data, *this)) return e;
    return bytes(status, "text/html; charset=UTF-8", page);
}

Error RequestContext::text(int status, std::string_view text) {
    return bytes(status, "text/plain; charset=UTF-8", text);
}

Error RequestContext::bytes(int status, std::string_view contentType, std::string_view body) {
    http::Headers& h = reply_.headers();
    // A type the handler set earlier wins; this must come before writeHeader, which commits the
    // headers.
    if (h.get("Content-Type").empty()) h.set("Content-Type", contentType);
    reply_.writeHeader(status);
    return reply_.write(body);
}

Error RequestContext::statusOnly(int status) {
    reply_.writeHeader(status);
    return {};
}

}  // namespace ruelle::web
