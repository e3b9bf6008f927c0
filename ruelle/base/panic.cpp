/*
 * Writes the text and a stack trace straight to descriptor 2, then ends the process.
 */
#include "ruelle/base/panic.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ruelle/base/write_all.hpp"

namespace ruelle {

[[noreturn]] void panic(std::string_view text) {
    std::string report = "panic: ";
    report += text;
    report += "\n\nstack trace:\n";
    writeAll(2, report);
    void* frames[64];
    int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, 2);
    // _Exit skips atexit handlers and static destructors.
    std::_Exit(2);
}

}  // namespace ruelle
