#include "extension/PageStream.h"

#include <cstring>
#include <limits>
#include <new>

CPageStream::~CPageStream()
{
    if (buffer != nullptr)
        Close();
}

void CPageStream::Close()
{
    if (ownsBuffer && buffer != nullptr)
        Release(buffer);
    buffer = nullptr;
    length = 0;
    capacity = 0;
}

void CPageStream::Reset()
{
    length = 0;
}

void CPageStream::Write(const void* bytes, std::uint32_t count)
{
    if (count == 0)
        return;
    if (count > std::numeric_limits<std::uint32_t>::max() - length)
        throw std::bad_alloc();
    if (length + count > capacity)
        Grow(length + count);
    Copy(buffer + length, bytes, count);
    length += count;
}

DetachedBuffer CPageStream::Detach()
{
    if (buffer == nullptr)
        return DetachedBuffer();
    const char zero = '\0';
    Write(&zero, 1);
    --length;
    DetachedBuffer detached(buffer);
    buffer = nullptr;
    length = 0;
    capacity = 0;
    return detached;
}

char* CPageStream::Allocate(std::uint32_t bytes)
{
    return static_cast<char*>(std::malloc(bytes));
}

char* CPageStream::Reallocate(char* block, std::uint32_t bytes)
{
    return static_cast<char*>(std::realloc(block, bytes));
}

void CPageStream::Copy(char* target, const void* source, std::uint32_t count)
{
    std::memcpy(target, source, count);
}

void CPageStream::Grow(std::uint32_t needed)
{
    const std::uint64_t missing = needed - capacity;
    const std::uint64_t steps = (missing + growStep - 1) / growStep;
    const std::uint64_t newCapacity = capacity + steps * growStep;
    if (newCapacity > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    char* grown = buffer == nullptr ? Allocate(static_cast<std::uint32_t>(newCapacity))
                                    : Reallocate(buffer, static_cast<std::uint32_t>(newCapacity));
    if (grown == nullptr)
        throw std::bad_alloc();
    buffer = grown;
    capacity = static_cast<std::uint32_t>(newCapacity);
}

void CPageStream::Release(char* block)
{
    std::free(block);
}
