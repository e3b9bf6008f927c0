/*
 * Builds each log entry as one complete line and picks its way to the shared output. error() and
 * fatal() both go through write(), which reads the clock, has format() build the text and then
 * chooses the route by level and sink. format() takes the time as an argument instead of reading
 * the clock, so its caller decides the stamp.
 */
#include "ruelle/log/server_log.hpp"

#include <chrono>
#include <cstdlib>

#include "ruelle/base/base_name.hpp"
#include "ruelle/log/colour.hpp"
#include "ruelle/log/local_time.hpp"
#include "ruelle/log/quote.hpp"

namespace ruelle::log {
namespace {

std::string_view levelName(Level level) {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Panic:
            return "PANIC";
        case Level::Fatal:
            return "FATAL";
    }
    return "-";
}

std::int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The terminal is asked about once, here; format() relies on the stored answer for each line.
ServerLog::ServerLog(std::string prefix, LineQueue& output)
    : prefix_(std::move(prefix)), output_(output), colour_(isTerminal(output.fd())) {}

std::string ServerLog::format(Level level, std::string_view message,
                              const std::source_location& where, std::int64_t unixNanos) const {
    std::string line;
    // Room for the fixed parts and an unescaped message. Escapes can lengthen it, a byte 0x01
    // becoming the four characters \x01, and the string then grows by itself.
    line.reserve(160 + message.size());
    line += "{\"time\":\"";
    appendRfc3339Local(line, unixNanos);
    line += "\",\"level\":\"";
    if (colour_) {
        appendColoured(line, levelName(level), Colour::Red, level == Level::Fatal);
    } else {
        line += levelName(level);
    }
    line += "\",\"prefix\":\"";
    line += prefix_;
    line += "\",\"file\":\"";
    line += baseName(where.file_name());
    line += "\",\"line\":\"";
    line += std::to_string(where.line());
    line += "\",\"message\":\"";
    appendEscaped(line, message);
    line += "\"}\n";
    return line;
}

void ServerLog::write(Level level, std::string_view message, const std::source_location& where,
                      LineSink* sink) {
    std::string line = format(level, message, where, nowNanos());
    // A fatal line must be out before fatal() ends the process, so this level is tested first and
    // takes neither the sink nor push().
    if (level == Level::Fatal) {
        output_.writeLast(line);
    } else if (sink != nullptr) {
        sink->line(output_, std::move(line));
    } else {
        output_.push(std::move(line));
    }
}

void ServerLog::error(std::string_view message, LineSink* sink, std::source_location where) {
    write(Level::Error, message, where, sink);
}

void ServerLog::fatal(std::string_view message, std::source_location where) {
    write(Level::Fatal, message, where, nullptr);
    // Runs no destructors or exit handlers, so a line still queued at this point could not count
    // on them to be written.
    std::_Exit(1);
}

}  // namespace ruelle::log
