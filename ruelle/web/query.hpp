// The query of a request, parsed once: split at "&"; empty pieces and pieces
// that hold ";" are ignored; each other piece splits at its first "=" into
// key and value, both percent-decoded with "+" as a blank; a piece whose key
// or value does not decode is ignored.
//
// The pairs are kept in one buffer, each as its key and its value, every
// text preceded by its length: no list beside it, so that a query of a
// million tiny pieces ("a&a&...") costs about one and a half times its own
// bytes rather than a list entry per piece.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ruelle::web {

class QueryValues {
public:
    void parse(std::string_view query);
    // Forgets the pairs; memory that an outsized query took is given back,
    // so that a pooled context does not keep it for the rest of its life.
    void clear();

    bool has(std::string_view key) const;
    // The first value of `key`, or empty.
    std::string_view get(std::string_view key) const;

private:
    // The value of the first pair whose key is `key`; false if none.
    bool find(std::string_view key, std::string_view& value) const;

    std::string pairs_;
    std::string scratch_;
};

}  // namespace ruelle::web
