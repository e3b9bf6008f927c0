// The HTTP layer's levelled logger: one JSON-shaped line per entry on
// standard output, written in one write under the logger's lock:
//   {"time":"...","level":"ERROR","prefix":"ruelle","file":"x.cpp","line":"12","message":"..."}
// Only the message is escaped (see quote.hpp). The level text is coloured
// when the output is a terminal. Threshold ERROR: lower levels are dropped.
#pragma once

#include <cstdint>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

namespace ruelle::log {

enum class Level { Debug = 1, Info, Warn, Error, Panic, Fatal };

class ServerLog {
public:
    ServerLog(std::string prefix, int fd);

    void error(std::string_view message,
               std::source_location where = std::source_location::current());

    // Writes the line, then ends the process with exit status 1.
    [[noreturn]] void fatal(std::string_view message,
                            std::source_location where = std::source_location::current());

    // The line as it would be written (for tests).
    std::string format(Level level, std::string_view message, const std::source_location& where,
                       std::int64_t unixNanos) const;

    bool colour() const { return colour_; }

private:
    void write(Level level, std::string_view message, const std::source_location& where);

    std::string prefix_;
    int fd_;
    bool colour_;
    Level threshold_ = Level::Error;
    std::mutex mutex_;
};

}  // namespace ruelle::log
