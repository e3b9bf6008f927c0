// The renderer role of the WebApp: executes a named page into a writer.
#pragma once

#include <any>
#include <string_view>

#include "ruelle/base/error.hpp"
#include "ruelle/tmpl/writer.hpp"

namespace ruelle::web {

class RequestContext;

class PageRenderer {
public:
    virtual ~PageRenderer() = default;
    virtual Error Render(tmpl::Writer& w, std::string_view name, const std::any* data,
                         RequestContext& c) = 0;
};

}  // namespace ruelle::web
