#include "ruelle/web/query.hpp"

#include "ruelle/http/target.hpp"

namespace ruelle::web {

void QueryValues::clear() {
    arena_.clear();
    pairs_.clear();
}

void QueryValues::parse(std::string_view query) {
    clear();
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty() || piece.find(';') != std::string_view::npos) continue;
        auto eq = piece.find('=');
        std::string_view key = piece.substr(0, eq);
        std::string_view value =
            eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);

        std::size_t mark = arena_.size();
        Pair p{};
        if (!http::decodeQueryComponent(key, scratch_)) continue;
        p.keyAt = static_cast<std::uint32_t>(arena_.size());
        p.keyLen = static_cast<std::uint32_t>(scratch_.size());
        arena_ += scratch_;
        if (!http::decodeQueryComponent(value, scratch_)) {
            arena_.resize(mark);
            continue;
        }
        p.valueAt = static_cast<std::uint32_t>(arena_.size());
        p.valueLen = static_cast<std::uint32_t>(scratch_.size());
        arena_ += scratch_;
        pairs_.push_back(p);
    }
}

bool QueryValues::has(std::string_view key) const {
    for (const Pair& p : pairs_)
        if (std::string_view(arena_.data() + p.keyAt, p.keyLen) == key) return true;
    return false;
}

std::string_view QueryValues::get(std::string_view key) const {
    for (const Pair& p : pairs_)
        if (std::string_view(arena_.data() + p.keyAt, p.keyLen) == key)
            return {arena_.data() + p.valueAt, p.valueLen};
    return {};
}

}  // namespace ruelle::web
