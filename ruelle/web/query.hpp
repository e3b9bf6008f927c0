// The query of a request, parsed once: split at "&"; empty pieces and pieces
// that hold ";" are ignored; each other piece splits at its first "=" into
// key and value, both percent-decoded with "+" as a blank; a piece whose key
// or value does not decode is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ruelle::web {

class QueryValues {
public:
    void parse(std::string_view query);
    void clear();

    bool has(std::string_view key) const;
    // The first value of `key`, or empty.
    std::string_view get(std::string_view key) const;
    std::size_t size() const { return pairs_.size(); }

private:
    struct Pair {
        std::uint32_t keyAt, keyLen, valueAt, valueLen;
    };
    std::string arena_;
    std::vector<Pair> pairs_;
    std::string scratch_;
};

}  // namespace ruelle::web
