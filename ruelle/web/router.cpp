// The route tree and its search.
//
// Nodes come in three kinds. A literal node holds a run of bytes; literal
// siblings never share a first byte, because insertion splits a node at the
// point where a new route path leaves it. A parameter node stands for one
// ":name" (the name itself lives with each route, not in the node, so "/a/:x"
// and "/a/:y/b" share the node). A catch-all node stands for a final "*"; its
// value is the rest of the path, possibly empty, and it takes a value slot
// under the name "*".
//
// Any node can end route paths. Its RouteEnd keeps the route path as
// registered, the parameter names in route order, one handler per method and
// the Allow text. When two route paths end on the same node ("/a/:x" and then
// "/a/:y"), they are one route: the handlers are merged, and the later
// registration's route path and parameter names replace the earlier ones.
//
// The search is a depth-first walk that tries, below each node, the literal
// child whose first byte is next, then the parameter child, then the
// catch-all. The slot index of a value is the number of parameters above the
// node, so values land in route order. Going back from a parameter clears its
// slot. The recursion depth is bounded by the number of nodes along the
// longest route path, and the walk uses only views, so lookup allocates
// nothing and never writes to the tree: threads can share a filled router.
#include "ruelle/web/router.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace ruelle::web {

struct Router::Node {
    enum class Kind { Literal, Parameter, CatchAll };

    struct RouteEnd {
        std::string routePath;
        std::vector<std::string> paramNames;
        std::vector<std::string> methods;  // in registration order
        std::vector<HandlerId> handlers;   // handlers[i] serves methods[i]
        std::string allow;

        const HandlerId* handlerFor(std::string_view method) const {
            for (std::size_t i = 0; i < methods.size(); ++i) {
                if (methods[i] == method) return &handlers[i];
            }
            return nullptr;
        }
    };

    explicit Node(Kind k, std::string p = {}) : kind(k), prefix(std::move(p)) {}

    bool hasChildren() const { return !literals.empty() || parameter || catchAll; }

    const Node* literalStartingWith(char c) const {
        for (const auto& child : literals) {
            if (child->prefix.front() == c) return child.get();
        }
        return nullptr;
    }

    Kind kind;
    std::string prefix;  // Literal only; empty only at the root
    std::vector<std::unique_ptr<Node>> literals;
    std::unique_ptr<Node> parameter;
    std::unique_ptr<Node> catchAll;
    std::unique_ptr<RouteEnd> end;
};

namespace {

using Node = Router::Node;

constexpr std::string_view kCatchAllName = "*";

struct RoutePiece {
    Node::Kind kind;
    std::string_view text;  // literal bytes, or the parameter's name
};

// Splits a route path into literal runs, ":name" parameters and a final "*".
// A malformed route path is a mistake in the route table, so it throws.
std::vector<RoutePiece> splitRoutePath(std::string_view path) {
    std::vector<RoutePiece> pieces;
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == ':') {
            const std::size_t nameEnd = std::min(path.find('/', i), path.size());
            if (nameEnd == i + 1) {
                throw std::invalid_argument("route path has a parameter without a name: " +
                                            std::string(path));
            }
            pieces.push_back({Node::Kind::Parameter, path.substr(i + 1, nameEnd - i - 1)});
            i = nameEnd;
        } else if (path[i] == '*') {
            if (i + 1 != path.size()) {
                throw std::invalid_argument("route path has a catch-all before its end: " +
                                            std::string(path));
            }
            pieces.push_back({Node::Kind::CatchAll, kCatchAllName});
            i = path.size();
        } else {
            const std::size_t literalEnd = std::min(path.find_first_of(":*", i), path.size());
            pieces.push_back({Node::Kind::Literal, path.substr(i, literalEnd - i)});
            i = literalEnd;
        }
    }
    return pieces;
}

// Walks `text` down the literal children of `node`, splitting a child where
// `text` leaves it and adding a child for whatever is left; returns the node
// where `text` ends.
Node* insertLiteral(Node* node, std::string_view text) {
    while (!text.empty()) {
        auto child = std::find_if(node->literals.begin(), node->literals.end(),
                                  [&](const auto& c) { return c->prefix.front() == text.front(); });
        if (child == node->literals.end()) {
            node->literals.push_back(
                std::make_unique<Node>(Node::Kind::Literal, std::string(text)));
            return node->literals.back().get();
        }
        const std::string_view prefix = (*child)->prefix;
        const std::size_t common = static_cast<std::size_t>(
            std::mismatch(prefix.begin(), prefix.end(), text.begin(), text.end()).first -
            prefix.begin());
        if (common < prefix.size()) {
            auto head =
                std::make_unique<Node>(Node::Kind::Literal, std::string(prefix.substr(0, common)));
            (*child)->prefix.erase(0, common);
            head->literals.push_back(std::move(*child));
            *child = std::move(head);
        }
        node = child->get();
        text.remove_prefix(common);
    }
    return node;
}

Node* childOfKind(Node* node, Node::Kind kind) {
    std::unique_ptr<Node>& slot = kind == Node::Kind::Parameter ? node->parameter : node->catchAll;
    if (!slot) slot = std::make_unique<Node>(kind);
    return slot.get();
}

// One lookup: the walk's fixed inputs and what it found so far.
class Search {
public:
    Search(std::string_view method, std::span<std::string_view> values)
        : method_(method), values_(values) {}

    const Node::RouteEnd* matched() const { return matched_; }
    HandlerId handler() const { return handler_; }
    const Node::RouteEnd* best() const { return best_; }

    // Tries `node`, whose own bytes must begin `rest`. True ends the search.
    bool tryLiteral(const Node& node, std::string_view rest, std::size_t slot) {
        if (!rest.starts_with(node.prefix)) return false;
        rest.remove_prefix(node.prefix.size());
        return tryBelow(node, rest, slot);
    }

private:
    // `node` has been matched up to `rest`; tries the node's end, then its
    // literal child, its parameter and its catch-all.
    bool tryBelow(const Node& node, std::string_view rest, std::size_t slot) {
        if (rest.empty()) {
            if (node.end && tryEnd(*node.end)) return true;
        } else {
            if (const Node* literal = node.literalStartingWith(rest.front());
                literal && tryLiteral(*literal, rest, slot)) {
                return true;
            }
            if (node.parameter && tryParameter(*node.parameter, rest, slot)) return true;
        }
        if (node.catchAll && node.catchAll->end) {
            values_[slot] = rest;
            if (tryEnd(*node.catchAll->end)) return true;
            values_[slot] = {};
        }
        return false;
    }

    // A parameter with more route path below it takes one segment (the bytes
    // up to the next "/", possibly none); one that ends a route path takes
    // the whole, non-empty rest. When a node is both ("/a/:x" and "/a/:x/b"),
    // the segment form goes first, into the children and as the end when the
    // segment is the whole rest; the whole-rest form follows only when the
    // rest holds a "/", since otherwise it would repeat the segment form.
    bool tryParameter(const Node& node, std::string_view rest, std::size_t slot) {
        const std::size_t slash = rest.find('/');
        if (node.hasChildren()) {
            const std::string_view segment = rest.substr(0, slash);
            values_[slot] = segment;
            if (tryBelow(node, rest.substr(segment.size()), slot + 1)) return true;
        }
        if (node.end && (!node.hasChildren() || slash != std::string_view::npos)) {
            values_[slot] = rest;
            if (tryEnd(*node.end)) return true;
        }
        values_[slot] = {};
        return false;
    }

    // The whole path has been consumed at a route end.
    bool tryEnd(const Node::RouteEnd& end) {
        if (!best_) best_ = &end;
        const HandlerId* handler = end.handlerFor(method_);
        if (!handler) return false;
        matched_ = &end;
        handler_ = *handler;
        return true;
    }

    std::string_view method_;
    std::span<std::string_view> values_;
    const Node::RouteEnd* matched_ = nullptr;
    HandlerId handler_ = 0;
    const Node::RouteEnd* best_ = nullptr;
};

}  // namespace

Router::Router() : root_(std::make_unique<Node>(Node::Kind::Literal)) {}

Router::~Router() = default;

void Router::add(std::string_view method, std::string_view path, HandlerId handler) {
    const std::vector<RoutePiece> pieces = splitRoutePath(path);
    Node* node = root_.get();
    std::vector<std::string> names;
    for (const RoutePiece& piece : pieces) {
        if (piece.kind == Node::Kind::Literal) {
            node = insertLiteral(node, piece.text);
        } else {
            node = childOfKind(node, piece.kind);
            names.emplace_back(piece.text);
        }
    }

    if (!node->end) node->end = std::make_unique<Node::RouteEnd>();
    Node::RouteEnd& end = *node->end;
    end.routePath = std::string(path);
    end.paramNames = std::move(names);
    auto known = std::find(end.methods.begin(), end.methods.end(), method);
    if (known != end.methods.end()) {
        end.handlers[static_cast<std::size_t>(known - end.methods.begin())] = handler;
    } else {
        end.methods.emplace_back(method);
        end.handlers.push_back(handler);
    }
    end.allow = allowText(end.methods);
    maxParams_ = std::max(maxParams_, end.paramNames.size());
}

std::size_t Router::maxParams() const { return maxParams_; }

RouteOutcome Router::find(std::string_view method, std::string_view path,
                          std::span<std::string_view> values) const {
    if (values.size() < maxParams_) {
        throw std::invalid_argument("route lookup needs maxParams() value slots");
    }
    std::fill(values.begin(), values.end(), std::string_view{});

    Search search(method, values);
    RouteOutcome outcome;
    if (search.tryLiteral(*root_, path, 0)) {
        const Node::RouteEnd& end = *search.matched();
        outcome.kind = RouteOutcome::Kind::Matched;
        outcome.handler = search.handler();
        outcome.routePath = end.routePath;
        outcome.paramNames = end.paramNames;
        return outcome;
    }
    // Going back has cleared every slot already; clearing again keeps the
    // promise even if a future change to the walk forgets one.
    std::fill(values.begin(), values.end(), std::string_view{});
    if (const Node::RouteEnd* best = search.best()) {
        outcome.kind = RouteOutcome::Kind::MethodNotAllowed;
        outcome.routePath = best->routePath;
        outcome.allow = best->allow;
    }
    return outcome;
}

std::string Router::allowText(std::span<const std::string> methods) {
    static constexpr std::array<std::string_view, 10> kKnownOrder = {
        "CONNECT", "DELETE", "GET", "HEAD", "PATCH", "POST", "PROPFIND", "PUT", "TRACE", "REPORT"};
    const auto has = [&](std::string_view m) {
        return std::find(methods.begin(), methods.end(), m) != methods.end();
    };

    std::string text = "OPTIONS";
    for (std::string_view known : kKnownOrder) {
        if (has(known)) text.append(", ").append(known);
    }
    for (const std::string& method : methods) {
        const bool listed = method == "OPTIONS" || std::find(kKnownOrder.begin(), kKnownOrder.end(),
                                                             method) != kKnownOrder.end();
        if (!listed) text.append(", ").append(method);
    }
    return text;
}

}  // namespace ruelle::web
