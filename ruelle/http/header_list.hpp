// The header fields of a parsed head, read in place from its bytes.
//
// The list keeps where each header line starts, as a 32-bit offset into the
// head (a head is at most about a MiB), sized exactly to the number of lines:
// four bytes a field, so that no shape of head costs more bookkeeping than
// its own bytes (the shortest legal line, "a:" and CRLF, is four bytes too).
// A name and its value are read from the line when they are asked for; the
// lines were checked by the parser, so a name ends at the line's first colon
// and the value runs to its CRLF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "ruelle/http/limits.hpp"

namespace ruelle::http {

struct Header {
    std::string_view name;   // as sent
    std::string_view value;  // without leading and trailing blanks and tabs
};

class HeaderList {
public:
    // A forward walk over the fields, in the order sent.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Header;
        using difference_type = std::ptrdiff_t;
        using pointer = const Header*;
        using reference = const Header&;

        Iterator() = default;
        const Header& operator*() const { return header_; }
        const Header* operator->() const { return &header_; }
        Iterator& operator++() {
            read(index_ + 1);
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            read(index_ + 1);
            return before;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        friend class HeaderList;
        Iterator(const HeaderList* list, std::size_t index) : list_(list) { read(index); }
        void read(std::size_t index);

        const HeaderList* list_ = nullptr;
        std::size_t index_ = 0;
        Header header_;
    };

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, starts_.size()); }
    std::size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }

    // The first value of the field `name`, compared case-insensitively;
    // empty if there is none.
    std::string_view find(std::string_view name) const;

    // Empties the list; its storage is kept for the next head.
    void clear() {
        base_ = nullptr;
        starts_.clear();
        end_ = 0;
    }

    // Filled by the parser: `start` at the first header line (with the
    // number of lines when it is known, so that room is made for that many
    // and no more), `add` at the start of each line, `close` past the CRLF
    // of the last one. The lines must stay where they are while the list is
    // read.
    void start(const char* linesStart, std::size_t lines) {
        clear();
        base_ = linesStart;
        if (lines > starts_.capacity() || starts_.capacity() == 0) makeRoom(lines);
    }
    void add(const char* lineStart) {
        starts_.push_back(static_cast<std::uint32_t>(lineStart - base_));
    }
    void close(const char* linesEnd) { end_ = static_cast<std::uint32_t>(linesEnd - base_); }

    // What the list holds on the heap.
    std::size_t storageBytes() const { return starts_.capacity() * sizeof(std::uint32_t); }

    // Gives back the storage that a head of very many lines took, once its
    // request is done (a transport reuses one list for every request; an
    // ordinary head's storage is kept, so that the warm path never
    // allocates).
    void releaseLargeStorage() {
        if (starts_.capacity() > kKeptHeaderLines) releaseStorage();
    }

private:
    void makeRoom(std::size_t lines);
    void releaseStorage();
    // Line `i` without its CRLF.
    std::string_view line(std::size_t i) const {
        const std::uint32_t next = i + 1 < starts_.size() ? starts_[i + 1] : end_;
        return {base_ + starts_[i], next - starts_[i] - 2};
    }

    const char* base_ = nullptr;
    std::vector<std::uint32_t> starts_;  // offsets from base_
    std::uint32_t end_ = 0;
};

static_assert(std::forward_iterator<HeaderList::Iterator>);

}  // namespace ruelle::http
