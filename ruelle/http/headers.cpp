#include "ruelle/http/headers.hpp"

namespace ruelle::http {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

void Headers::set(std::string_view name, std::string_view value) {
    remove(name);
    add(name, value);
}

void Headers::add(std::string_view name, std::string_view value) {
    Slot s{};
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
