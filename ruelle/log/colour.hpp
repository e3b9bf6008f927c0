// Terminal colours: ESC "[" code [";4"] "m" text ESC "[0m", only when the
// output is a terminal (its terminal-attributes query succeeds).
#pragma once

#include <string>
#include <string_view>

namespace ruelle::log {

enum class Colour { Red = 31, Green = 32, Blue = 34 };

bool isTerminal(int fd);

class ColourOutput {
public:
    explicit ColourOutput(int fd) : fd_(fd), enabled_(isTerminal(fd)) {}

    // Tests the descriptor again and keeps the outcome: the start operation
    // does so before the banner, since the output may have changed since the
    // WebApp was made.
    void retest() { enabled_ = isTerminal(fd_); }

    void append(std::string& out, std::string_view text, Colour c, bool underline = false) const;

private:
    int fd_;
    bool enabled_;
};

void appendColoured(std::string& out, std::string_view text, Colour c, bool underline);

}  // namespace ruelle::log
