#include "platform/netapi/PackedBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
// Strings follow byte arrays in the tail; keeping every piece at an even
// size keeps every string on a 16-bit boundary.
std::size_t EvenSize(std::size_t size)
{
    return (size + 1) & ~static_cast<std::size_t>(1);
}

std::size_t StringSize(std::u16string_view text)
{
    return (text.size() + 1) * sizeof(WCHAR);
}
} // namespace

LPWSTR CSizeCounter::String(std::u16string_view text)
{
    m_total += StringSize(text);
    return nullptr;
}

LPBYTE CSizeCounter::Bytes(const BYTE*, std::size_t size)
{
    m_total += EvenSize(size);
    return nullptr;
}

CPackedBuffer::CPackedBuffer(std::size_t recordBytes, std::size_t tailBytes)
    : m_block(nullptr), m_used(recordBytes), m_size(recordBytes + tailBytes)
{
    // malloc, because NetApiBufferFree is free and knows nothing of C++.
    m_block = static_cast<LPBYTE>(std::malloc(m_size == 0 ? 1 : m_size));
    if (!m_block)
        throw std::bad_alloc();
}

CPackedBuffer::~CPackedBuffer()
{
    std::free(m_block);
}

LPBYTE CPackedBuffer::Reserve(std::size_t size)
{
    // The fill functions are run once to measure and once to copy; running
    // over would be a bug in this file, not bad input.
    if (m_used + size > m_size)
        std::abort();
    LPBYTE at = m_block + m_used;
    m_used += size;
    return at;
}

LPWSTR CPackedBuffer::String(std::u16string_view text)
{
    auto* at = reinterpret_cast<LPWSTR>(Reserve(StringSize(text)));
    if (!text.empty())
        std::memcpy(at, text.data(), text.size() * sizeof(WCHAR));
    at[text.size()] = u'\0';
    return at;
}

LPBYTE CPackedBuffer::Bytes(const BYTE* bytes, std::size_t size)
{
    LPBYTE at = Reserve(EvenSize(size));
    if (size != 0)
        std::memcpy(at, bytes, size);
    return at;
}

LPBYTE CPackedBuffer::Release()
{
    LPBYTE block = m_block;
    m_block = nullptr;
    return block;
}
