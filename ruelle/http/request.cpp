#include "ruelle/http/request.hpp"

#include "ruelle/base/buffer_memory.hpp"
#include "ruelle/http/target.hpp"

namespace ruelle::http {

bool Request::prepareTargetForms() {
    requestUri.assign(head.target);
    if (!decodePath(head.pathAsSent, decodedPath)) return false;
    keepsPathAsSent = !roundTripsThroughStandardEncoding(head.pathAsSent);
    return true;
}

void Request::releaseLargeStrings() {
    if (requestUri.capacity() > kKeptTargetBytes) releaseBuffer(requestUri);
    if (decodedPath.capacity() > kKeptTargetBytes) releaseBuffer(decodedPath);
}

}  // namespace ruelle::http
