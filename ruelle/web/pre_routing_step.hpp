// A step that wraps request handling before route lookup. Steps run in
// registration order, the first outermost; each is given the rest of the
// chain and returns what the chain returned, or its own error.
#pragma once

#include "ruelle/base/error.hpp"
#include "ruelle/web/function_ref.hpp"

namespace ruelle::web {

class RequestContext;

using Next = FunctionRef<Error(RequestContext&)>;

class PreRoutingStep {
public:
    virtual ~PreRoutingStep() = default;
    virtual Error handle(RequestContext& c, Next next) = 0;
};

}  // namespace ruelle::web
