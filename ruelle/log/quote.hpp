// Quoting of log messages with backslash escapes.
//
// \" and \\; \a \b \f \n \r \t \v for those controls; \xhh for any other
// byte below 0x20, for 0x7f and for a byte that does not begin a valid UTF-8
// sequence; \uhhhh (or \Uhhhhhhhh above U+FFFF) for a character that is not
// printable (printable: letters, marks, numbers, punctuation, symbols and the
// ASCII blank); everything else, accented letters included, unchanged.
// The surrounding double quotes are not added.
#pragma once

#include <string>
#include <string_view>

namespace ruelle::log {

void appendEscaped(std::string& out, std::string_view message);

}  // namespace ruelle::log
