// Route lookup: a tree of shared prefixes over route paths.
//
// A route path is literal text with ":name" parameters (the name runs to the
// next "/" or the end) and an optional final "*" catch-all. Where paths
// branch, lookup tries a literal continuation first (bytes compared exactly),
// then a parameter (only when some of the path is left), then a catch-all,
// and goes back when an alternative leads nowhere, giving back what a
// parameter took. A parameter that ends its route path takes the whole rest
// of the path, slashes included (and only a non-empty rest); one followed by
// more route path takes the bytes up to the next "/". The first route path
// that matches the whole path is the best match; the search ends at the first
// match that has a handler for the method (compared exactly). Lookup
// allocates nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ruelle::web {

using HandlerId = std::size_t;

struct RouteOutcome {
    enum class Kind { Matched, MethodNotAllowed, NotFound };
    Kind kind = Kind::NotFound;
    HandlerId handler = 0;                    // Matched
    std::string_view routePath;               // Matched, MethodNotAllowed: as registered
    std::span<const std::string> paramNames;  // Matched: in route order, one per value
    std::string_view allow;                   // MethodNotAllowed: the best match's Allow text
};

class Router {
public:
    Router();
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // Registers `handler` for `method` on `path`; a second registration of
    // the same method and path replaces the handler.
    void add(std::string_view method, std::string_view path, HandlerId handler);

    // The largest number of parameters of any route path.
    std::size_t maxParams() const;

    // Looks `path` up for `method`. `values` must hold maxParams() slots;
    // on a match the first paramNames.size() hold views into `path`; on any other
    // outcome every slot is empty.
    RouteOutcome find(std::string_view method, std::string_view path,
                      std::span<std::string_view> values) const;

    // The Allow text for a route path with these methods: "OPTIONS", then
    // the known methods in the order CONNECT, DELETE, GET, HEAD, PATCH, POST,
    // PROPFIND, PUT, TRACE, REPORT, then any others, joined by ", ".
    static std::string allowText(std::span<const std::string> methods);

    struct Node;

private:
    std::unique_ptr<Node> root_;
    std::size_t maxParams_ = 0;
};

}  // namespace ruelle::web
