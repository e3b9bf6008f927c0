/*
 * Builds the start-up texts as strings and leaves printing to the caller; the version and the
 * addresses go through the given colour output, everything else is appended plain.
 */
#include "ruelle/web/banner.hpp"

#include "ruelle/web/identity.hpp"

namespace ruelle::web {

std::string banner(const log::ColourOutput& colour) {
    std::string b = "\n";
    b += " ┬─┐ ┬ ┬ ┌─┐ ┬   ┬   ┌─┐\n";
    b += " ├┬┘ │ │ ├┤  │   │   ├┤\n";
    b += " ┴└─ └─┘ └─┘ ┴─┘ ┴─┘ └─┘\n";
    // The trailing blank parts the rule from the version, which shares its line.
    b += " ═══════════════════════ ";
    colour.append(b, kVersion, log::Colour::Red);
    b += "\nA small HTTP/1.1 layer for websites written in C++\n";
    colour.append(b, kWebAddress, log::Colour::Blue);
    b += "\n ▪ ▪ ▪ ▪ ▪ ▪ ▪ ▪ ▪ ▪ ▪ ▪\n";
    b += "▪ ▪ ▪ ▪ ▪ ▪ ▪ ▪ ▪ ▪ ▪ ▪\n";
    return b;
}

std::string startedLine(const log::ColourOutput& colour, std::string_view address) {
    std::string s = "⇨ http server started on ";
    colour.append(s, address, log::Colour::Green);
    s += '\n';
    return s;
}

}  // namespace ruelle::web
