// Start-up failures that end the process: "panic: " and the error's text on
// standard error, then a stack trace, then exit status 2.
#pragma once

#include <string_view>

namespace ruelle {

[[noreturn]] void panic(std::string_view text);

}  // namespace ruelle
