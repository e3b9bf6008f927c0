/*
 * Derives the target's forms that routing reads.
 */
#include "ruelle/http/request.hpp"

#include "ruelle/http/target.hpp"

namespace ruelle::http {

bool Request::prepareTargetForms() {
    requestUri.assign(head.target);
    // On failure, keepsPathAsSent still holds the previous request's value.
    if (!decodePath(head.pathAsSent, decodedPath)) return false;
    keepsPathAsSent = !roundTripsThroughStandardEncoding(head.pathAsSent);
    return true;
}

}  // namespace ruelle::http
