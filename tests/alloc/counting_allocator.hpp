// Counts the calls to the global operator new made on the calling thread
// while counting is on, and keeps the call stacks of the first few, so that
// a test can say that a piece of code does not allocate, and where it does.
//
// The program that links counting_allocator.cpp replaces operator new and
// delete for itself; no other program is affected. Under AddressSanitizer or
// ThreadSanitizer the replacement is left out (their allocators must see
// every allocation) and available() is false.
#pragma once

#include <cstddef>
#include <string>

namespace alloccount {

// Whether this build counts allocations at all.
bool available();

// Starts counting on this thread from zero.
void start();
// Stops counting; returns the number of allocations since start().
std::size_t stop();

// The first few distinct call stacks (demangled, one frame a line) that
// allocated since the last start(), each with its count and size.
std::string describeFirstAllocations();

}  // namespace alloccount
