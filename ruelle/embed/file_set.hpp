// A read-only set of files compiled into the program.
//
// The entries are sorted by the directory that holds them (the root first),
// then by name, both byte by byte; a directory's listing is the run of its
// entries in that order. The set is a literal type so that a content
// package's set is constant-initialised: it exists before any code runs, and
// copying a handle shares the entries, never duplicates them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ruelle/base/error.hpp"

namespace ruelle::embed {

struct Entry {
    std::string_view path;  // relative, "/" between parts; a directory has no trailing "/"
    bool isDirectory;
    std::string_view bytes;  // a file's content; empty for a directory
};

struct DirEntry {
    std::string_view name;  // base name
    bool isDirectory;
};

class FS {
public:
    constexpr FS() = default;
    constexpr FS(const Entry* entries, std::size_t count) : entries_(entries), count_(count) {}

    std::span<const Entry> entries() const { return {entries_, count_}; }

    // The entries directly inside `dir` ("." or "" for the root), in order:
    // the listing whose order glob() keeps. The server itself only globs and
    // reads files.
    Result<std::vector<DirEntry>> readDir(std::string_view dir) const;

    // The bytes of a file. They stay valid and unchanged for the life of the
    // process, so the caller may keep the view. A directory or a missing path
    // is an error saying that the file does not exist.
    Result<std::string_view> readFile(std::string_view path) const;

    // The paths that match `pattern`, in the set's order. "*" matches any
    // run of characters other than "/"; "?" one such character.
    Result<std::vector<std::string>> glob(std::string_view pattern) const;

private:
    const Entry* find(std::string_view path) const;

    const Entry* entries_ = nullptr;
    std::size_t count_ = 0;
};

// Whether `name` matches `pattern` as a whole ("*" never crosses a "/").
bool matchPattern(std::string_view pattern, std::string_view name);

}  // namespace ruelle::embed
