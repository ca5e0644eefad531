/*
 * Collects a response in one heap block that grows as text is appended, and recycles blocks of the
 * common size between requests. Write calls Grow when the capacity is short; Grow gets the first
 * block from Allocate and later ones from Reallocate. Close, or the owner of a detached buffer,
 * gives the block back to the pool, which frees what it cannot keep. A stream has no locking of
 * its own, unlike the pool, whose slots are atomic.
 */
#include "extension/PageStream.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>

namespace
{
// One free block per slot, each slot on its own cache line so that threads
// taking and giving blocks do not share one line.
struct alignas(64) CPoolSlot
{
    std::atomic<char*> block{nullptr};
};

class CBlockPool
{
public:
    ~CBlockPool()
    {
        for (CPoolSlot& slot : m_slots)
            std::free(slot.block.exchange(nullptr));
    }

    char* Take()
    {
        for (CPoolSlot& slot : m_slots)
        {
            // The plain load skips empty slots without the cost of an exchange. Another thread may
            // still empty the slot in between; the exchange then returns null and the search goes
            // on.
            if (slot.block.load(std::memory_order_relaxed) == nullptr)
                continue;
            if (char* block = slot.block.exchange(nullptr, std::memory_order_acquire))
                return block;
        }
        return nullptr;
    }

    bool Give(char* block)
    {
        for (CPoolSlot& slot : m_slots)
        {
            char* empty = nullptr;
            // The release order pairs with the acquire in Take, so that the last owner's writes to
            // the block are finished before the next owner uses it.
            if (slot.block.load(std::memory_order_relaxed) == nullptr &&
                slot.block.compare_exchange_strong(empty, block, std::memory_order_release))
                return true;
        }
        return false;
    }

    std::size_t FreeBlocks() const
    {
        std::size_t count = 0;
        for (const CPoolSlot& slot : m_slots)
            count += slot.block.load(std::memory_order_relaxed) != nullptr ? 1 : 0;
        return count;
    }

private:
    CPoolSlot m_slots[page_block_pool::kPooledBlocks];
};

// Destroyed when the module is unloaded, after the last request.
CBlockPool pool;
} // namespace

char* page_block_pool::Take()
{
    return pool.Take();
}

void page_block_pool::Give(char* block, std::uint32_t bytes)
{
    if (block == nullptr)
        return;
    if (bytes != kPooledBlockBytes || !pool.Give(block))
        std::free(block);
}

std::size_t page_block_pool::FreeBlocks()
{
    return pool.FreeBlocks();
}

CPageStream::~CPageStream()
{
    if (m_buffer != nullptr)
        Close();
}

void CPageStream::Close()
{
    // Release reads m_blockBytes to choose between pool and heap, so the sizes are cleared only
    // after it.
    if (m_ownsBuffer && m_buffer != nullptr)
        Release(m_buffer);
    m_buffer = nullptr;
    m_length = 0;
    m_capacity = 0;
    m_blockBytes = 0;
}

void CPageStream::Reset()
{
    m_length = 0;
}

void CPageStream::Write(const void* bytes, std::uint32_t count)
{
    if (count == 0)
        return;
    // Tested by subtraction, because m_length + count could wrap round in 32 bits and then pass
    // the capacity check.
    if (count > std::numeric_limits<std::uint32_t>::max() - m_length)
        throw std::bad_alloc();
    if (m_length + count > m_capacity)
        Grow(m_length + count);
    Copy(m_buffer + m_length, bytes, count);
    m_length += count;
}

DetachedBuffer CPageStream::Detach()
{
    if (m_buffer == nullptr)
        return DetachedBuffer();
    const char zero = '\0';
    // Goes through Write because a full buffer must grow for this byte; if that throws, the stream
    // still holds its content.
    Write(&zero, 1);
    --m_length;
    DetachedBuffer detached(m_buffer, CHeapRelease{m_blockBytes});
    m_buffer = nullptr;
    m_length = 0;
    m_capacity = 0;
    m_blockBytes = 0;
    return detached;
}

char* CPageStream::Allocate(std::uint32_t bytes)
{
    if (bytes > page_block_pool::kPooledBlockBytes)
        return static_cast<char*>(std::malloc(bytes));
    char* block = page_block_pool::Take();
    if (block == nullptr)
        block = static_cast<char*>(std::malloc(page_block_pool::kPooledBlockBytes));
    if (block != nullptr)
        m_reportedBlockBytes = page_block_pool::kPooledBlockBytes;
    return block;
}

char* CPageStream::Reallocate(char* block, std::uint32_t bytes)
{
    // A first write of 100 bytes gives a capacity of 4096 in a block of 65536, so growth up to
    // 65536 ends here without a copy.
    if (block == m_buffer && bytes <= m_blockBytes)
    {
        m_reportedBlockBytes = m_blockBytes;
        return block;
    }
    return static_cast<char*>(std::realloc(block, bytes));
}

void CPageStream::Copy(char* target, const void* source, std::uint32_t count)
{
    std::memcpy(target, source, count);
}

void CPageStream::Grow(std::uint32_t needed)
{
    // needed must exceed m_capacity, or the unsigned difference wraps. With 4096 held and 5000
    // needed, 904 are missing: one step, so the new capacity is 8192.
    const std::uint64_t missing = needed - m_capacity;
    const std::uint64_t steps = (missing + m_growStep - 1) / m_growStep;
    const std::uint64_t newCapacity = m_capacity + steps * m_growStep;
    if (newCapacity > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    m_reportedBlockBytes = 0;
    char* grown = m_buffer == nullptr
                      ? Allocate(static_cast<std::uint32_t>(newCapacity))
                      : Reallocate(m_buffer, static_cast<std::uint32_t>(newCapacity));
    if (grown == nullptr)
        throw std::bad_alloc();
    // The buffer and its sizes change only once the block is there: a failed realloc leaves the
    // old block valid and still owned here.
    m_buffer = grown;
    m_capacity = static_cast<std::uint32_t>(newCapacity);
    m_blockBytes = m_reportedBlockBytes > m_capacity ? m_reportedBlockBytes : m_capacity;
}

void CPageStream::Release(char* block)
{
    page_block_pool::Give(block, m_blockBytes);
}
