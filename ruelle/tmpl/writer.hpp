// Where an executed template's output goes: a sink of bytes. The web
// layer's render reply gives the page renderer a StringWriter over the
// page's buffer, so that a failed render sends nothing.
#pragma once

#include <string>
#include <string_view>

#include "ruelle/base/error.hpp"

namespace ruelle::tmpl {

// A sink of bytes.
class Writer {
public:
    virtual ~Writer() = default;
    virtual Error write(std::string_view bytes) = 0;
};

// A Writer that appends to a string it does not own.
class StringWriter final : public Writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    Error write(std::string_view bytes) override {
        out_.append(bytes);
        return {};
    }

private:
    std::string& out_;
};

}  // namespace ruelle::tmpl
