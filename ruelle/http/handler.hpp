// What the transport calls for every request that it has parsed.
#pragma once

#include "ruelle/http/request.hpp"
#include "ruelle/http/response_writer.hpp"

namespace ruelle::http {

class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // Writes the reply through `w`; the transport finishes and sends it.
    virtual void serve(Request& request, ResponseWriter& w) = 0;
};

}  // namespace ruelle::http
