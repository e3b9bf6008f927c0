// A streaming JSON encoder into a string, compact or indented.
//
// Strings are escaped so that the output is safe inside HTML: <, > and & as
// \u003c, \u003e, \u0026; U+2028 and U+2029 as \u2028 and \u2029; invalid
// UTF-8 as \ufffd. Indented output puts every element and member on a line of
// its own, two blanks per level, one blank after each colon; empty arrays and
// objects stay "[]" and "{}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ruelle::json {

// Appends `s` as a JSON string literal, quotes included.
void appendString(std::string& out, std::string_view s);

class Encoder {
public:
    Encoder(std::string& out, bool indent) : out_(out), indent_(indent) {}

    void beginArray();
    void endArray();
    void beginObject();
    void endObject();
    void key(std::string_view k);  // inside an object, before each value
    void string(std::string_view s);
    void number(std::int64_t n);
    void boolean(bool b);
    void null();

    // Ends the one top-level value with an LF.
    void finish();

private:
    void beforeValue();
    void open(char c);
    void close(char c);
    void newline(std::size_t level);

    std::string& out_;
    bool indent_;
    // Whether each open array or object has no element yet; fixed so that an
    // encoder never allocates beyond its output.
    static constexpr std::size_t kMaxDepth = 64;
    bool empty_[kMaxDepth] = {};
    std::size_t depth_ = 0;
    bool afterKey_ = false;
};

}  // namespace ruelle::json
