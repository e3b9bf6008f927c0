// Reply headers: an ordered list of name/value pairs kept in one reusable
// byte arena, so that a warm connection sets headers without allocating.
// Names compare case-insensitively.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ruelle::http {

class Headers {
public:
    // Replaces every value of `name` with `value`.
    void set(std::string_view name, std::string_view value);
    // Adds a value after the existing ones.
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    // The first value of `name`, or empty.
    std::string_view get(std::string_view name) const;
    bool has(std::string_view name) const;
    std::size_t count(std::string_view name) const;
    void clear();

    // Appends "Name: value\r\n" for every header, in order.
    void appendTo(std::string& out) const;

private:
    struct Slot {
        std::uint32_t nameAt, nameLen, valueAt, valueLen;
        bool live;
    };
    std::string_view nameOf(const Slot& s) const { return {arena_.data() + s.nameAt, s.nameLen}; }
    std::string_view valueOf(const Slot& s) const {
        return {arena_.data() + s.valueAt, s.valueLen};
    }

    std::string arena_;
    std::vector<Slot> slots_;
};

}  // namespace ruelle::http
