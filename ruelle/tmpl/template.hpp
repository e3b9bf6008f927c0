// A parsed named template and the record of its one-time preparation.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ruelle/base/error.hpp"

namespace ruelle::tmpl {

// One piece of a template body: literal bytes, or the inclusion of a named template.
struct Node {
    enum class Kind { Text, Inclusion };
    Kind kind;
    std::string value;  // the bytes, or the included name
    int line;           // where the piece begins
};

enum class Preparation : std::uint8_t { Unprepared, Prepared, Failed };

struct Template {
    std::string name;
    std::string fileName;  // base name of the file that defines it
    int line = 1;          // of the define action (1 for a file's own template)
    int endLine = 1;       // of the end action, or of the end of the file
    std::vector<Node> nodes;

    // `output` or `error` is written once, under the set's lock, before
    // `state` leaves Unprepared with a release store; readers that see the
    // final state with an acquire load then read them without the lock.
    std::atomic<Preparation> state{Preparation::Unprepared};
    std::string output;
    Error error;
};

// Names to templates; the map is only read once parsing ends, and the
// templates never move.
using TemplateTable = std::map<std::string, std::unique_ptr<Template>, std::less<>>;

// "template: FILE:LINE: description"
inline Error templateError(const std::string& fileName, int line, const std::string& what) {
    return Error::fromText("template: " + fileName + ":" + std::to_string(line) + ": " + what);
}

}  // namespace ruelle::tmpl
