/*
 * Edits the request in place, then passes it to the rest of the chain.
 */
#include "ruelle/web/trailing_slash_trim.hpp"

#include "ruelle/web/request_context.hpp"

namespace ruelle::web {

Error TrailingSlashTrim::handle(RequestContext& c, Next next) {
    http::Request& r = c.request();
    std::string& path = r.decodedPath;
    // The length test keeps "/" whole; one slash goes, so "/a//" becomes "/a/".
    if (path.size() >= 2 && path.back() == '/') {
        path.pop_back();
        r.requestUri.assign(path);
        if (!r.queryAsSent().empty()) {
            r.requestUri += '?';
            r.requestUri += r.queryAsSent();
        }
    }
    return next(c);
}

}  // namespace ruelle::web
