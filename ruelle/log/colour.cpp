/*
 * Wraps text in terminal escape sequences, or appends it plain when the descriptor is not a
 * terminal.
 */
#include "ruelle/log/colour.hpp"

#include <termios.h>

namespace ruelle::log {

bool isTerminal(int fd) {
    termios attributes{};
    // The query fails on a regular file or a pipe, so redirected output gets no escapes.
    return tcgetattr(fd, &attributes) == 0;
}

void appendColoured(std::string& out, std::string_view text, Colour c, bool underline) {
    out += "\x1b[";
    out += std::to_string(static_cast<int>(c));
    if (underline) out += ";4";
    out += 'm';
    out += text;
    out += "\x1b[0m";
}

void ColourOutput::append(std::string& out, std::string_view text, Colour c, bool underline) const {
    if (enabled_) {
        appendColoured(out, text, c, underline);
    } else {
        out += text;
    }
}

}  // namespace ruelle::log
