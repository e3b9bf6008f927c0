// One registered route as the route listing reports it.
#pragma once

#include <string>
#include <vector>

#include "ruelle/json/encoder.hpp"

namespace ruelle::web {

struct RouteRecord {
    std::string Method;
    std::string Path;  // as registered, ":name" segments included
    std::string Name;  // the handler's qualified name
};

// {"method":...,"path":...,"name":...}
inline void toJson(json::Encoder& e, const RouteRecord& r) {
    e.beginObject();
    e.key("method");
    e.string(r.Method);
    e.key("path");
    e.string(r.Path);
    e.key("name");
    e.string(r.Name);
    e.endObject();
}

// A listing: [record, ...].
inline void toJson(json::Encoder& e, const std::vector<const RouteRecord*>& routes) {
    e.beginArray();
    for (const RouteRecord* r : routes) toJson(e, *r);
    e.endArray();
}

}  // namespace ruelle::web
