// The one-time preparation of a template: inclusions resolved and checked,
// the output precomputed.
#pragma once

#include "ruelle/tmpl/template.hpp"

namespace ruelle::tmpl {

// Moves `t`, and every template it includes that is still unprepared, to
// Prepared or Failed. The caller holds the set's lock.
void prepare(const TemplateTable& table, Template& t);

}  // namespace ruelle::tmpl
