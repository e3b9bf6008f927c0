/*
 * Counts the allocations a thread makes through operator new between start() and stop(), and keeps
 * the call stacks of the first few distinct ones for a readable report. The replacement operators
 * at the end pass each size to noteAllocation(), which returns at once unless its thread is
 * counting, and then take the memory from the C allocator. The state is thread-local, so start(),
 * the measured code, stop() and the report must share one thread. Under a sanitizer the
 * replacements are left out, and available() returns false.
 */
#include "counting_allocator.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ALLOCCOUNT_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define ALLOCCOUNT_UNDER_SANITIZER 1
#endif
#endif

namespace alloccount {
namespace {

// Later distinct stacks still raise the count, but their frames are not kept.
constexpr std::size_t kKeptStacks = 4;
constexpr int kFrames = 12;  // enough to reach the request entry

struct Stack {
    std::size_t size = 0;
    std::size_t times = 0;
    int depth = 0;
    void* frames[kFrames];

    // Comparing depth first keeps the loop within the filled frames. The size counts too: one call
    // site asking for 16 and then 32 bytes gives two entries.
    bool same(void* const* other, int otherDepth, std::size_t otherSize) const {
        if (depth != otherDepth || size != otherSize) return false;
        for (int i = 0; i < depth; ++i)
            if (frames[i] != other[i]) return false;
        return true;
    }
};

// Plain thread-local data: reading it never allocates.
thread_local bool counting = false;
thread_local bool inside = false;  // recording a stack: do not count ourselves
thread_local std::size_t counted = 0;
thread_local Stack stacks[kKeptStacks];  // distinct call stacks, first seen first
thread_local std::size_t keptStacks = 0;

}  // namespace

#ifdef ALLOCCOUNT_UNDER_SANITIZER
bool available() { return false; }
#else
bool available() { return true; }
#endif

void start() {
    // The first backtrace() loads the unwinder, which allocates: do it now.
    void* frames[2];
    backtrace(frames, 2);
    // Old entries stay in the array; keptStacks alone says how many are valid.
    counted = 0;
    keptStacks = 0;
    counting = true;
}

// Leaves the count and the stacks in place, so the report can be built until the next start().
std::size_t stop() {
    counting = false;
    return counted;
}

// Call it after stop(): the strings built here go through operator new and would otherwise be
// counted and recorded themselves.
std::string describeFirstAllocations() {
    std::string out;
    for (std::size_t i = 0; i < keptStacks; ++i) {
        const Stack& s = stacks[i];
        out += std::to_string(s.times) + " x " + std::to_string(s.size) + " bytes, from:\n";
        char** symbols = backtrace_symbols(s.frames, s.depth);
        // The two innermost frames normally belong to the recording itself, so they are skipped.
        // When the symbols cannot be had, only the heading line is written.
        for (int f = 2; f < s.depth && symbols != nullptr; ++f) {
            // "program(mangled+0x12) [0x...]": demangle the part in parentheses.
            std::string line = symbols[f];
            // For "prog(_Z3foov+0x12)", open is 4 and plus is 12, so the 7 characters "_Z3foov"
            // are taken. An empty name, as in "prog(+0x12)", leaves the line as it is.
            std::size_t open = line.find('('), plus = line.find('+', open);
            if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
                std::string mangled = line.substr(open + 1, plus - open - 1);
                int status = 0;
                char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
                // A name that does not demangle, such as a C function's, keeps its raw line.
                if (status == 0 && name != nullptr) line = name;
                std::free(name);
            }
            if (line.find("testing::") != std::string::npos) break;  // the test framework
            out += "    " + line + "\n";
        }
        // The strings share one malloc block with the array, so a single free releases them all.
        std::free(symbols);
    }
    return out;
}

// Called by every replacement operator new.
void noteAllocation(std::size_t size) {
    if (!counting || inside) return;
    inside = true;
    ++counted;
    void* frames[kFrames];
    int depth = backtrace(frames, kFrames);
    for (std::size_t i = 0; i < keptStacks; ++i) {
        if (stacks[i].same(frames, depth, size)) {
            ++stacks[i].times;
            inside = false;
            return;
        }
    }
    // Reached only when no kept entry matched.
    if (keptStacks < kKeptStacks) {
        Stack& s = stacks[keptStacks++];
        s.size = size;
        s.times = 1;
        s.depth = depth;
        std::copy(frames, frames + depth, s.frames);
    }
    inside = false;
}

}  // namespace alloccount

#ifndef ALLOCCOUNT_UNDER_SANITIZER

namespace {

void* allocate(std::size_t size) {
    alloccount::noteAllocation(size);
    // malloc(0) may return null, which orThrow() would take for a failure.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    alloccount::noteAllocation(size);
    auto a = static_cast<std::size_t>(alignment);
    // posix_memalign refuses alignments smaller than a pointer: with 8-byte pointers, 4 is raised
    // to 8.
    if (a < sizeof(void*)) a = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, a, size == 0 ? 1 : size) != 0) return nullptr;
    return p;
}

// Only the throwing forms pass through here; the nothrow forms hand the null back.
void* orThrow(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return orThrow(allocate(size)); }
void* operator new[](std::size_t size) { return orThrow(allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) {
    return orThrow(allocateAligned(size, a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return orThrow(allocateAligned(size, a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(size, a);
}

// Memory from malloc and from posix_memalign is released by free alike, so every form of delete
// has the same body.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

#endif
