// A parsed request as the transport hands it on: the head and the forms of
// its target (see target.hpp). The request URI and the decoded path may be
// rewritten by the layers above (the trailing-slash trim does); whether the
// path as sent is the routing path is settled here, once.
#pragma once

#include <string>
#include <string_view>

#include "ruelle/base/buffer_memory.hpp"
#include "ruelle/http/limits.hpp"
#include "ruelle/http/message.hpp"

namespace ruelle::http {

struct Request {
    RequestHead head;
    std::string requestUri;   // the target as sent, until a layer rewrites it
    std::string decodedPath;  // may be empty
    bool keepsPathAsSent = false;

    std::string_view method() const { return head.method; }
    std::string_view pathAsSent() const { return head.pathAsSent; }
    std::string_view queryAsSent() const { return head.queryAsSent; }

    // The path that route lookup matches.
    std::string_view routingPath() const {
        return keepsPathAsSent ? head.pathAsSent : std::string_view(decodedPath);
    }

    // Fills the target forms from `head`. False when the path holds a bad
    // escape (the parser refuses those first, so this is a second guard).
    bool prepareTargetForms();

    // Called once the request is answered. A transport keeps one Request for
    // all the requests it serves, and its header list and strings keep the
    // storage of the largest head they held: beyond kKeptTargetBytes and
    // kKeptHeaderLines (a head of up to a MiB holds a quarter of a million
    // fields, or a target of a MiB), that storage is given back, so that one
    // outsized head does not stay with its worker. An ordinary request's is
    // kept.
    void releaseLargeStorage() {
        if (requestUri.capacity() > kKeptTargetBytes) releaseBuffer(requestUri);
        if (decodedPath.capacity() > kKeptTargetBytes) releaseBuffer(decodedPath);
        head.headers.releaseLargeStorage();
    }
};

}  // namespace ruelle::http
