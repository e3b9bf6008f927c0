// Giving a connection's buffers back. A buffer that grew for one large
// request or reply would otherwise stay with its connection for as long as
// the connection lives, and the allocator keeps what it is given back after
// a burst of huge heads unless it is asked to return it to the system.
#pragma once

#include <cstddef>
#include <string>

namespace ruelle {

// Freeing this much capacity at once asks the allocator to give memory back
// to the system.
inline constexpr std::size_t kTrimAfterBytes = 256 * 1024;

// Drops the bytes and the capacity of `buffer`.
void releaseBuffer(std::string& buffer);

// Keeps the bytes of `buffer`, gives its spare capacity back.
void shrinkBuffer(std::string& buffer);

// To be called once `freed` bytes of capacity went back to the allocator.
void afterFreeing(std::size_t freed);

}  // namespace ruelle
