// The HTTP layer's levelled logger: one JSON-shaped line per entry on the
// output that it shares with the transport log, each in one write:
//   {"time":"...","level":"ERROR","prefix":"ruelle","file":"x.cpp","line":"12","message":"..."}
// Only the message is escaped (see quote.hpp). The level text is coloured
// when the output is a terminal. The threshold is ERROR, the lowest level
// there is, so every line is written.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "ruelle/log/line_queue.hpp"
#include "ruelle/log/line_sink.hpp"

namespace ruelle::log {

// PANIC passes the threshold with ERROR and FATAL; nothing in the server
// logs at it (a template set that does not parse panics on standard error,
// outside the log).
enum class Level { Error, Panic, Fatal };

class ServerLog {
public:
    ServerLog(std::string prefix, LineQueue& output);

    // Hands the line to `sink` when one is given (a line written while a
    // request is served); otherwise queues it, waiting for room in the
    // output if need be.
    void error(std::string_view message, LineSink* sink = nullptr,
               std::source_location where = std::source_location::current());

    // Writes the line after every line queued before it, then ends the
    // process with exit status 1.
    [[noreturn]] void fatal(std::string_view message,
                            std::source_location where = std::source_location::current());

    // The line as it would be written (for tests).
    std::string format(Level level, std::string_view message, const std::source_location& where,
                       std::int64_t unixNanos) const;

    bool colour() const { return colour_; }

private:
    void write(Level level, std::string_view message, const std::source_location& where,
               LineSink* sink);

    std::string prefix_;
    LineQueue& output_;
    bool colour_;
};

}  // namespace ruelle::log
