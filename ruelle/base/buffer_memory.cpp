/*
 * Frees string capacity by swapping with a temporary that dies at once, then trims the heap after
 * large releases.
 */
#include "ruelle/base/buffer_memory.hpp"

#include <malloc.h>

namespace ruelle {

void releaseBuffer(std::string& buffer) {
    const std::size_t freed = buffer.capacity();
    std::string().swap(buffer);
    afterFreeing(freed);
}

void shrinkBuffer(std::string& buffer) {
    // Counts the whole old capacity, not just the spare part.
    const std::size_t freed = buffer.capacity();
    std::string(buffer).swap(buffer);
    afterFreeing(freed);
}

void afterFreeing(std::size_t freed) {
    if (freed >= kTrimAfterBytes) ::malloc_trim(0);
}

}  // namespace ruelle
