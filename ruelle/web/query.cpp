#include "ruelle/web/query.hpp"

#include "ruelle/base/buffer_memory.hpp"
#include "ruelle/http/limits.hpp"
#include "ruelle/http/target.hpp"

namespace ruelle::web {
namespace {

// The query is part of the target: what an ordinary target keeps is kept,
// more is given back once its request is done.
constexpr std::size_t kKeptBytes = http::kKeptTargetBytes;

void clearKeeping(std::string& buffer) {
    if (buffer.capacity() <= kKeptBytes) return buffer.clear();
    releaseBuffer(buffer);
}

// Lengths are written seven bits a byte, low bits first, the top bit set on
// every byte but the last: one byte for a text shorter than 128.
void appendLength(std::string& out, std::size_t n) {
    while (n >= 0x80) {
        out += static_cast<char>(0x80 | (n & 0x7f));
        n >>= 7;
    }
    out += static_cast<char>(n);
}

// Reads one length-prefixed text at `at`, moving `at` past it.
std::string_view readText(std::string_view buffer, std::size_t& at) {
    std::size_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(buffer[at++]);
        n |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) break;
    }
    std::string_view text = buffer.substr(at, n);
    at += n;
    return text;
}

}  // namespace

void QueryValues::clear() {
    clearKeeping(pairs_);
    clearKeeping(scratch_);
}

void QueryValues::parse(std::string_view query) {
    clear();
    // Each piece of n bytes and its "&" take at most n + 2 bytes here (the
    // two lengths); sized once, a long query's buffer does not double past
    // what it needs.
    if (query.size() > kKeptBytes) pairs_.reserve(query.size() + query.size() / 2 + 16);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty() || piece.find(';') != std::string_view::npos) continue;
        auto eq = piece.find('=');
        std::string_view key = piece.substr(0, eq);
        std::string_view value =
            eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);

        const std::size_t mark = pairs_.size();
        if (!http::decodeQueryComponent(key, scratch_)) continue;
        appendLength(pairs_, scratch_.size());
        pairs_ += scratch_;
        if (!http::decodeQueryComponent(value, scratch_)) {
            pairs_.resize(mark);
            continue;
        }
        appendLength(pairs_, scratch_.size());
        pairs_ += scratch_;
    }
}

bool QueryValues::find(std::string_view key, std::string_view& value) const {
    std::size_t at = 0;
    while (at < pairs_.size()) {
        const std::string_view k = readText(pairs_, at);
        const std::string_view v = readText(pairs_, at);
        if (k == key) {
            value = v;
            return true;
        }
    }
    return false;
}

bool QueryValues::has(std::string_view key) const {
    std::string_view value;
    return find(key, value);
}

std::string_view QueryValues::get(std::string_view key) const {
    std::string_view value;
    find(key, value);
    return value;
}

}  // namespace ruelle::web
