// The body of an error reply: {"message": <text>}.
#pragma once

#include <string_view>

#include "ruelle/json/encoder.hpp"

namespace ruelle::web {

struct ErrorBody {
    std::string_view message;
};

inline void toJson(json::Encoder& e, const ErrorBody& b) {
    e.beginObject();
    e.key("message");
    e.string(b.message);
    e.endObject();
}

}  // namespace ruelle::web
