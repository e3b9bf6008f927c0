// Executes a named template of a set into a string, failing the test (and
// naming the template) when execution returns an error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ruelle/tmpl/template_set.hpp"

namespace ruelle::tmpl {

inline std::string render(const TemplateSet& set, std::string_view name) {
    std::string out;
    StringWriter w(out);
    Error e = set.execute(w, name, nullptr);
    EXPECT_FALSE(e) << name << ": " << e.text();
    return out;
}

}  // namespace ruelle::tmpl
