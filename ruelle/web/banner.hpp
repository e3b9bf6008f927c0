// The start-up banner and the started line.
#pragma once

#include <string>
#include <string_view>

#include "ruelle/log/colour.hpp"

namespace ruelle::web {

// Nine lines: an empty line, four lines of art (the last followed by the
// version), a description, the web address, two closing lines.
std::string banner(const log::ColourOutput& colour);

// "⇨ http server started on [::]:8080" and an LF.
std::string startedLine(const log::ColourOutput& colour, std::string_view address);

}  // namespace ruelle::web
