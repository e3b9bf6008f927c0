// What both fuzz targets share: the check that stops the fuzzer on a
// broken promise, and how an input is split into the reads of a connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Aborts with the file, the line and the condition when it does not hold,
// in every build (the fuzz targets are not built with assertions).
#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (false)

// The FNV-1a hash of the input, which picks how it is split into reads.
inline std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size) {
    std::uint64_t h = 1469598103934665603u;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211u;
    return h;
}

// Read sizes for one connection, from a seed (the hash of the input): all
// at once, one byte at a time, up to 8 bytes or up to 200 bytes at a time.
class Reads {
public:
    explicit Reads(std::uint64_t seed) : state_(seed | 1), mode_(seed % 4) {}

    std::size_t next(std::size_t left) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        std::size_t n = left;
        if (mode_ == 1) n = 1;
        if (mode_ == 2) n = 1 + state_ % 8;
        if (mode_ == 3) n = 1 + state_ % 200;
        return n < left ? n : left;
    }

private:
    std::uint64_t state_;
    std::uint64_t mode_;
};

}  // namespace fuzz
