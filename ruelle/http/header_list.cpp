#include "ruelle/http/header_list.hpp"

#include <algorithm>

#include "ruelle/base/buffer_memory.hpp"
#include "ruelle/http/chars.hpp"

namespace ruelle::http {

namespace {

// Room made at once: an ordinary head's lines.
constexpr std::size_t kOrdinaryLines = 64;

// The value after the colon at `colon`, up to the end of `line`, blanks
// around it trimmed.
std::string_view valueOf(std::string_view line, std::size_t colon) {
    return chars::trimBlanks(line.substr(colon + 1));
}

}  // namespace

void HeaderList::Iterator::read(std::size_t index) {
    index_ = index;
    if (index == list_->starts_.size()) return;
    const std::string_view line = list_->line(index);
    const std::size_t colon = line.find(':');
    header_ = Header{line.substr(0, colon), valueOf(line, colon)};
}

std::string_view HeaderList::find(std::string_view name) const {
    // A name holds no colon: one that does matches no field, though its
    // bytes may be those of a line's name, colon and value.
    if (name.find(':') != std::string_view::npos) return {};
    const std::size_t n = name.size();
    for (std::size_t i = 0; i < starts_.size(); ++i) {
        // A line whose byte after as many bytes as `name` is a colon may
        // have a name of that size.
        const std::string_view l = line(i);
        if (l.size() > n && l[n] == ':' && chars::equalsIgnoreCase(l.substr(0, n), name))
            return valueOf(l, n);
    }
    return {};
}

void HeaderList::makeRoom(std::size_t lines) {
    // Exactly as many as there are, so that a head of very many lines takes
    // no more than four bytes each; but room for an ordinary head at once,
    // so that a connection whose heads differ a little does not allocate.
    starts_.reserve(std::max(lines, kOrdinaryLines));
}

void HeaderList::releaseStorage() {
    const std::size_t freed = storageBytes();
    std::vector<std::uint32_t>().swap(starts_);
    afterFreeing(freed);
}

}  // namespace ruelle::http
