// Takes one trailing "/" off the decoded path of every request whose decoded
// path is at least two bytes long, before route lookup; the request URI
// becomes that path, plus "?" and the query when the query is not empty.
// It never redirects and never changes which form of the path is routed.
#pragma once

#include "ruelle/web/pre_routing_step.hpp"

namespace ruelle::web {

class TrailingSlashTrim final : public PreRoutingStep {
public:
    Error handle(RequestContext& c, Next next) override;
};

}  // namespace ruelle::web
