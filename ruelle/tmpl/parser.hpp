// Parses one template file into a table of named templates.
//
// The text outside define blocks becomes a template named after the file;
// each define block becomes a template named by its action. A name that the
// table already holds is a fault, as is any malformed action.
#pragma once

#include <string>
#include <string_view>

#include "ruelle/base/error.hpp"
#include "ruelle/tmpl/template.hpp"

namespace ruelle::tmpl {

// `fileName` is the file's base name. On an error the table may hold part of
// the file; the caller drops it.
Error parseFile(const std::string& fileName, std::string_view text, TemplateTable& table);

}  // namespace ruelle::tmpl
