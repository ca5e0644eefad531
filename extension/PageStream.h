// The growable response buffer of one request: header part first, body after
// it. Writes always append; the capacity grows in whole steps of GrowStep and
// never shrinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

// Blocks of the general heap (malloc) that page streams reuse: a page of up
// to kPooledBlockBytes, the common size, is built in a block that an earlier
// request gave back, so its request allocates nothing for it. The pool keeps
// at most kPooledBlocks free blocks for all threads; the rest go back to the
// heap. Safe to call from any thread.
namespace page_block_pool
{
inline constexpr std::uint32_t kPooledBlockBytes = 64 * 1024;
inline constexpr std::size_t kPooledBlocks = 32;

// A free block of kPooledBlockBytes, or null when the pool has none.
char* Take();
// Keeps a block of blockBytes (from malloc) for reuse when it has the pooled
// size and the pool has room; frees it otherwise. Null is ignored.
void Give(char* block, std::uint32_t blockBytes);
// The free blocks the pool holds now.
std::size_t FreeBlocks();
} // namespace page_block_pool

// A buffer handed out by CPageStream::Detach, released with the general heap
// (through the block pool when it has the pooled size).
struct CHeapRelease
{
    std::uint32_t blockBytes = 0; // the block's real size; 0 when unknown
    void operator()(char* block) const { page_block_pool::Give(block, blockBytes); }
};
using DetachedBuffer = std::unique_ptr<char, CHeapRelease>;

class CPageStream
{
public:
    static constexpr std::uint32_t kGrowStep = 4096;

    CPageStream() = default;
    CPageStream(const CPageStream&) = delete;
    CPageStream& operator=(const CPageStream&) = delete;
    virtual ~CPageStream();

    // Releases the buffer if the stream owns it; length and capacity become 0.
    virtual void Close();
    // Empties the stream and keeps its buffer.
    virtual void Reset();
    // Appends count bytes. Throws std::bad_alloc when the heap refuses to
    // grow the buffer; the stream is then left as it was.
    virtual void Write(const void* bytes, std::uint32_t count);

    void Write(std::string_view text)
    {
        Write(text.data(), static_cast<std::uint32_t>(text.size()));
    }

    // Appends one zero byte behind the content (not counted in the length)
    // and hands the buffer over; the stream is left empty without a buffer.
    // A stream without a buffer returns none.
    DetachedBuffer Detach();

    std::uint32_t Length() const { return m_length; }
    std::uint32_t Capacity() const { return m_capacity; }
    std::uint32_t GrowStep() const { return m_growStep; }
    const char* Data() const { return m_buffer; }

protected:
    // The defaults take blocks of the pooled size from the block pool, and
    // grow a block in place while its real size allows; the capacity still
    // grows in steps of GrowStep.
    virtual char* Allocate(std::uint32_t bytes);
    virtual char* Reallocate(char* block, std::uint32_t bytes);
    virtual void Copy(char* target, const void* source, std::uint32_t count);
    // Makes room for needed bytes in total; throws std::bad_alloc on refusal.
    virtual void Grow(std::uint32_t needed);
    virtual void Release(char* block);

private:
    std::uint32_t m_length = 0;
    std::uint32_t m_growStep = kGrowStep;
    std::uint32_t m_capacity = 0;
    char* m_buffer = nullptr;
    bool m_ownsBuffer = true;
    // The real size of buffer, at least capacity; and what the default
    // Allocate or Reallocate reported of the block it returned (0: exactly
    // what was asked for).
    std::uint32_t m_blockBytes = 0;
    std::uint32_t m_reportedBlockBytes = 0;
};
