// Counts the heap allocations (malloc, calloc, realloc, operator new) of the
// calling thread. Only a program that links AllocationCount.cpp counts; it
// replaces the C library's allocator entry points with counting ones.
#pragma once

#include <cstdint>

struct CAllocationCount
{
    std::uint64_t Calls = 0; // blocks handed out or resized
    std::uint64_t Bytes = 0; // bytes asked for
};

// What the calling thread has allocated so far.
CAllocationCount ThreadAllocations();
