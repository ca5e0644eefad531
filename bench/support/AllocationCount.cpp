// glibc exports its allocator under __libc_* names as well, so counting
// wrappers can forward to it. Under valgrind the tool's own allocator
// replaces these and the counts stay 0.
#include "bench/support/AllocationCount.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// Declared here by hand so that the wrappers below can call them. A wrapper that called malloc
// itself would recurse into its own replacement.
extern "C"
{
    void* __libc_malloc(std::size_t size);
    void* __libc_calloc(std::size_t count, std::size_t size);
    void* __libc_realloc(void* block, std::size_t size);
    void __libc_free(void* block);
}

namespace
{
// One set for each thread, so counting needs no lock and other threads' allocations stay out of a
// measurement.
thread_local CAllocationCount counts;

void Count(std::size_t size)
{
    ++counts.Calls;
    counts.Bytes += size;
}
} // namespace

CAllocationCount ThreadAllocations()
{
    // Returns a copy. Nothing sets the counters back, so a caller measures a stretch by
    // subtracting two of these.
    return counts;
}

extern "C"
{
    void* malloc(std::size_t size)
    {
        Count(size);
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        Count(count * size);
        return __libc_calloc(count, size);
    }

    void* realloc(void* block, std::size_t size)
    {
        // Counts the whole new size, not the growth: a block taken from 100 to 150 bytes adds one
        // call and 150 bytes.
        Count(size);
        return __libc_realloc(block, size);
    }

    void free(void* block)
    {
        __libc_free(block);
    }
}

void* operator new(std::size_t size)
{
    // A size of 0 must still give a distinct non-null pointer, hence the 1. The counting happens
    // in malloc.
    if (void* block = malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc(size == 0 ? 1 : size);
}

void operator delete(void* block) noexcept
{
    free(block);
}

void operator delete[](void* block) noexcept
{
    free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    free(block);
}
