#include "extension/PageStream.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>

namespace
{
// One free block per slot, each slot on its own cache line so that threads
// taking and giving blocks do not share one line.
struct alignas(64) SPoolSlot
{
    std::atomic<char*> Block{nullptr};
};

class CBlockPool
{
public:
    ~CBlockPool()
    {
        for (SPoolSlot& slot : slots)
            std::free(slot.Block.exchange(nullptr));
    }

    char* Take()
    {
        for (SPoolSlot& slot : slots)
        {
            if (slot.Block.load(std::memory_order_relaxed) == nullptr)
                continue;
            if (char* block = slot.Block.exchange(nullptr, std::memory_order_acquire))
                return block;
        }
        return nullptr;
    }

    bool Give(char* block)
    {
        for (SPoolSlot& slot : slots)
        {
            char* empty = nullptr;
            if (slot.Block.load(std::memory_order_relaxed) == nullptr &&
                slot.Block.compare_exchange_strong(empty, block, std::memory_order_release))
                return true;
        }
        return false;
    }

    std::size_t FreeBlocks() const
    {
        std::size_t count = 0;
        for (const SPoolSlot& slot : slots)
            count += slot.Block.load(std::memory_order_relaxed) != nullptr ? 1 : 0;
        return count;
    }

private:
    SPoolSlot slots[PageBlockPool::kPooledBlocks];
};

// Destroyed when the module is unloaded, after the last request.
CBlockPool pool;
} // namespace

char* PageBlockPool::Take()
{
    return pool.Take();
}

void PageBlockPool::Give(char* block, std::uint32_t bytes)
{
    if (block == nullptr)
        return;
    if (bytes != kPooledBlockBytes || !pool.Give(block))
        std::free(block);
}

std::size_t PageBlockPool::FreeBlocks()
{
    return pool.FreeBlocks();
}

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
    blockBytes = 0;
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
    DetachedBuffer detached(buffer, HeapRelease{blockBytes});
    buffer = nullptr;
    length = 0;
    capacity = 0;
    blockBytes = 0;
    return detached;
}

char* CPageStream::Allocate(std::uint32_t bytes)
{
    if (bytes > PageBlockPool::kPooledBlockBytes)
        return static_cast<char*>(std::malloc(bytes));
    char* block = PageBlockPool::Take();
    if (block == nullptr)
        block = static_cast<char*>(std::malloc(PageBlockPool::kPooledBlockBytes));
    if (block != nullptr)
        reportedBlockBytes = PageBlockPool::kPooledBlockBytes;
    return block;
}

char* CPageStream::Reallocate(char* block, std::uint32_t bytes)
{
    if (block == buffer && bytes <= blockBytes)
    {
        reportedBlockBytes = blockBytes;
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
    const std::uint64_t missing = needed - capacity;
    const std::uint64_t steps = (missing + growStep - 1) / growStep;
    const std::uint64_t newCapacity = capacity + steps * growStep;
    if (newCapacity > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    reportedBlockBytes = 0;
    char* grown = buffer == nullptr ? Allocate(static_cast<std::uint32_t>(newCapacity))
                                    : Reallocate(buffer, static_cast<std::uint32_t>(newCapacity));
    if (grown == nullptr)
        throw std::bad_alloc();
    buffer = grown;
    capacity = static_cast<std::uint32_t>(newCapacity);
    blockBytes = reportedBlockBytes > capacity ? reportedBlockBytes : capacity;
}

void CPageStream::Release(char* block)
{
    PageBlockPool::Give(block, blockBytes);
}
