/*
 * Checks the buffer behind a page: how it grows, how it is handed over, and how its blocks move
 * between the pool and the heap. A stream takes its block on the first write that has content, and
 * Detach passes that block to a DetachedBuffer, whose end returns it. The pool is shared by the
 * whole process, so tests that count free blocks first warm it or measure it and then compare
 * differences.
 */
#include "extension/PageStream.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
TEST(PageStream, GrowsInWholeStepsOf4096)
{
    // Capacity is the length rounded up to a multiple of 4096: 12289 is one byte more than three
    // steps and so takes four, 16384.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {1, 4096}, {4095, 4096}, {4096, 4096}, {4097, 8192}, {12289, 16384}};
    for (const auto& [length, capacity] : cases)
    {
        CPageStream stream;
        stream.Write(std::string(length, 'a'));
        EXPECT_EQ(stream.Length(), length);
        EXPECT_EQ(stream.Capacity(), capacity);
    }
}

TEST(PageStream, ManySmallWritesKeepEveryByteInOrder)
{
    // The 3000 pieces add up to 13890 bytes, so the buffer passes three step boundaries, some of
    // them in the middle of a piece.
    CPageStream stream;
    std::string expected;
    for (int i = 0; i < 3000; ++i)
    {
        const std::string piece = std::to_string(i) + ",";
        stream.Write(piece);
        expected += piece;
    }
    EXPECT_EQ(std::string(stream.Data(), stream.Length()), expected);
    EXPECT_EQ(stream.Capacity() % 4096, 0u);
}

TEST(PageStream, DetachAddsAZeroByteThatMayGrowTheBuffer)
{
    CPageStream stream;
    // Fills the first step exactly, so the terminating zero is byte 4097 and needs room beyond the
    // current capacity.
    stream.Write(std::string(4096, 'a'));
    EXPECT_EQ(stream.Capacity(), 4096u);
    DetachedBuffer buffer = stream.Detach();
    ASSERT_TRUE(buffer);
    EXPECT_EQ(std::strlen(buffer.get()), 4096u);
    // After the handover the stream holds nothing, and the buffer alone owns the block.
    EXPECT_EQ(stream.Length(), 0u);
    EXPECT_EQ(stream.Capacity(), 0u);
    EXPECT_EQ(stream.Data(), nullptr);
}

TEST(PageStream, AStreamNeverWrittenHasNoBufferToDetach)
{
    CPageStream stream;
    // Zero bytes must not cause an allocation, so Detach has nothing to give and returns an empty
    // buffer.
    stream.Write("", 0);
    EXPECT_EQ(stream.Capacity(), 0u);
    EXPECT_FALSE(stream.Detach());
}

TEST(PageStream, ResetKeepsTheBuffer)
{
    CPageStream stream;
    stream.Write(std::string(5000, 'a'));
    stream.Reset();
    EXPECT_EQ(stream.Length(), 0u);
    // 5000 bytes took two steps, and these stay for the next page; only the length goes back to 0.
    EXPECT_EQ(stream.Capacity(), 8192u);
    stream.Write("b");
    EXPECT_EQ(std::string(stream.Data(), stream.Length()), "b");
}

TEST(PageStream, GrowsInPlaceInsideAPooledBlockWhileKeepingItsStepCapacity)
{
    CPageStream stream;
    stream.Write(std::string(4096, 'a'));
    const char* first = stream.Data();
    stream.Write(std::string(5000, 'b'));
    // The pooled block is larger than the capacity reported, so 4096 + 5000 = 9096 bytes fit
    // without a move while Capacity rises to 12288.
    EXPECT_EQ(stream.Data(), first);
    EXPECT_EQ(stream.Capacity(), 12288u);
    // Starts six bytes before the seam of the two writes at 4096.
    EXPECT_EQ(std::string(stream.Data() + 4090, 12), "aaaaaabbbbbb");
}

TEST(PageStream, APageBeyondThePooledSizeGoesBackToTheHeap)
{
    {
        CPageStream warm;
        warm.Write("x");
    }
    const std::size_t freeBefore = page_block_pool::FreeBlocks();
    ASSERT_GE(freeBefore, 1u);
    {
        // Too big from the start: the pool is not asked.
        CPageStream stream;
        stream.Write(std::string(page_block_pool::kPooledBlockBytes + 1, 'a'));
        // One byte too many costs a whole further step, which also shows that the pooled size is
        // itself a multiple of 4096.
        EXPECT_EQ(stream.Capacity(), page_block_pool::kPooledBlockBytes + 4096);
        EXPECT_EQ(page_block_pool::FreeBlocks(), freeBefore);
    }
    EXPECT_EQ(page_block_pool::FreeBlocks(), freeBefore);
    {
        // Grown out of a pooled block: the grown block is freed, not pooled.
        CPageStream stream;
        stream.Write("start");
        EXPECT_EQ(page_block_pool::FreeBlocks(), freeBefore - 1);
        stream.Write(std::string(page_block_pool::kPooledBlockBytes, 'a'));
        EXPECT_EQ(std::string(stream.Data(), 8), "startaaa");
    }
    // One fewer than before: the block taken for "start" left the pool for good when it outgrew
    // the pooled size.
    EXPECT_EQ(page_block_pool::FreeBlocks(), freeBefore - 1);
}

TEST(PageStream, ThePoolKeepsABoundedNumberOfFreeBlocks)
{
    std::vector<DetachedBuffer> buffers;
    // All buffers are held at the same time and outnumber the pool by 8, so it is drained to 0.
    // Releasing them fills it to its limit, and the surplus goes to the heap.
    for (std::size_t i = 0; i < page_block_pool::kPooledBlocks + 8; ++i)
    {
        CPageStream stream;
        stream.Write("page");
        buffers.push_back(stream.Detach());
    }
    EXPECT_EQ(page_block_pool::FreeBlocks(), 0u);
    buffers.clear();
    EXPECT_EQ(page_block_pool::FreeBlocks(), page_block_pool::kPooledBlocks);
}

// A heap that refuses to go beyond a limit.
class LimitedStream : public CPageStream
{
public:
    explicit LimitedStream(std::uint32_t limit) : limit(limit) {}

protected:
    // Null is how an allocation reports refusal; the stream turns it into std::bad_alloc.
    char* Allocate(std::uint32_t bytes) override
    {
        return bytes > limit ? nullptr : CPageStream::Allocate(bytes);
    }
    char* Reallocate(char* block, std::uint32_t bytes) override
    {
        return bytes > limit ? nullptr : CPageStream::Reallocate(block, bytes);
    }

private:
    std::uint32_t limit;
};

TEST(PageStream, ARefusedGrowthThrowsAndLeavesTheStreamAsItWas)
{
    // "kept" fits the single step allowed. Adding 5000 bytes makes 5004, which needs 8192 and is
    // refused before the length or the old bytes change.
    LimitedStream stream(4096);
    stream.Write("kept");
    EXPECT_THROW(stream.Write(std::string(5000, 'x')), std::bad_alloc);
    EXPECT_EQ(std::string(stream.Data(), stream.Length()), "kept");
    EXPECT_EQ(stream.Capacity(), 4096u);

    // With a limit of 0 even the first step is refused, so the stream must stay empty.
    LimitedStream empty(0);
    EXPECT_THROW(empty.Write("x"), std::bad_alloc);
    EXPECT_EQ(empty.Length(), 0u);
}
} // namespace
