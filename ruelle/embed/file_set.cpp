/*
 * Answers lookups, listings and globs by scanning one fixed array of entries from the front, so
 * results keep the array's order. A missing path comes back as an error value with a text.
 * Patterns are compared segment by segment, and backtracking stays inside a segment.
 */
#include "ruelle/embed/file_set.hpp"

#include "ruelle/base/base_name.hpp"

namespace ruelle::embed {
namespace {

// A path without a slash has an empty parent, which is why readDir turns "." into an empty string.
std::string_view parentOf(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

Error notExist(std::string_view op, std::string_view path) {
    return Error::fromText(std::string(op) + " " + std::string(path) + ": file does not exist");
}

// Matches one path segment against one pattern segment; '*' and '?' never
// meet a '/', because both sides are single segments.
bool matchSegment(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // Backtracks: the last '*' takes one more byte and the rest of the pattern is tried
            // again. With "*.css" and "a.b.css", the try at the first dot fails on 'b', and the
            // star grows until it covers "a.b".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool matchPattern(std::string_view pattern, std::string_view name) {
    while (true) {
        auto ps = pattern.find('/');
        auto ns = name.find('/');
        if ((ps == std::string_view::npos) != (ns == std::string_view::npos)) return false;
        if (!matchSegment(pattern.substr(0, ps), name.substr(0, ns))) return false;
        if (ps == std::string_view::npos) return true;
        pattern.remove_prefix(ps + 1);
        name.remove_prefix(ns + 1);
    }
}

const Entry* FS::find(std::string_view path) const {
    for (const Entry& e : entries())
        if (e.path == path) return &e;
    return nullptr;
}

Result<std::vector<DirEntry>> FS::readDir(std::string_view dir) const {
    if (dir == ".") dir = {};
    // The root is listed without a lookup, so it needs no entry of its own.
    if (!dir.empty()) {
        const Entry* d = find(dir);
        if (d == nullptr || !d->isDirectory) return {{}, notExist("open", dir)};
    }
    Result<std::vector<DirEntry>> out;
    for (const Entry& e : entries())
        if (parentOf(e.path) == dir) out.value.push_back({baseName(e.path), e.isDirectory});
    return out;
}

Result<std::string_view> FS::readFile(std::string_view path) const {
    const Entry* e = find(path);
    if (e == nullptr || e->isDirectory) return {{}, notExist("open", path)};
    return {e->bytes, {}};
}

Result<std::vector<std::string>> FS::glob(std::string_view pattern) const {
    Result<std::vector<std::string>> out;
    for (const Entry& e : entries())
        if (matchPattern(pattern, e.path)) out.value.emplace_back(e.path);
    return out;
}

}  // namespace ruelle::embed
