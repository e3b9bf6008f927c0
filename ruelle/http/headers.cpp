/*
 * Stores reply headers as slots of offsets into one arena; removal only marks a slot dead, and its
 * bytes stay until clear().
 */
#include "ruelle/http/headers.hpp"

#include "ruelle/http/chars.hpp"

namespace ruelle::http {

using chars::equalsIgnoreCase;

// The new value goes last in the order, not where the old one stood. `value` must not be a view
// from get(): appending the name may move the arena under it.
void Headers::set(std::string_view name, std::string_view value) {
    remove(name);
    add(name, value);
}

void Headers::add(std::string_view name, std::string_view value) {
    Slot s{};
    // Offsets stay right when the arena reallocates: "Age" and "10" added to an empty one give
    // name 0, 3 and value 3, 2.
    s.nameAt = static_cast<std::uint32_t>(arena_.size());
    s.nameLen = static_cast<std::uint32_t>(name.size());
    arena_.append(name);
    s.valueAt = static_cast<std::uint32_t>(arena_.size());
    s.valueLen = static_cast<std::uint32_t>(value.size());
    arena_.append(value);
    s.live = true;
    slots_.push_back(s);
}

void Headers::remove(std::string_view name) {
    for (Slot& s : slots_)
        if (s.live && equalsIgnoreCase(nameOf(s), name)) s.live = false;
}

std::string_view Headers::get(std::string_view name) const {
    for (const Slot& s : slots_)
        if (s.live && equalsIgnoreCase(nameOf(s), name)) return valueOf(s);
    return {};
}

bool Headers::has(std::string_view name) const { return count(name) > 0; }

std::size_t Headers::count(std::string_view name) const {
    std::size_t n = 0;
    for (const Slot& s : slots_)
        if (s.live && equalsIgnoreCase(nameOf(s), name)) ++n;
    return n;
}

void Headers::clear() {
    arena_.clear();
    slots_.clear();
}

void Headers::appendTo(std::string& out) const {
    for (const Slot& s : slots_) {
        if (!s.live) continue;
        out.append(nameOf(s));
        out.append(": ");
        out.append(valueOf(s));
        out.append("\r\n");
    }
}

}  // namespace ruelle::http
