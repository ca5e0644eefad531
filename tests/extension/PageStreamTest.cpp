#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extension/PageStream.h"

namespace
{
TEST(PageStream, GrowsInWholeStepsOf4096)
{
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
    stream.Write(std::string(4096, 'a'));
    EXPECT_EQ(stream.Capacity(), 4096u);
    DetachedBuffer buffer = stream.Detach();
    ASSERT_TRUE(buffer);
    EXPECT_EQ(std::strlen(buffer.get()), 4096u);
    EXPECT_EQ(stream.Length(), 0u);
    EXPECT_EQ(stream.Capacity(), 0u);
    EXPECT_EQ(stream.Data(), nullptr);
}

TEST(PageStream, AStreamNeverWrittenHasNoBufferToDetach)
{
    CPageStream stream;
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
    EXPECT_EQ(stream.Capacity(), 8192u);
    stream.Write("b");
    EXPECT_EQ(std::string(stream.Data(), stream.Length()), "b");
}

// A heap that refuses to go beyond a limit.
class LimitedStream : public CPageStream
{
public:
    explicit LimitedStream(std::uint32_t limit) : limit(limit) {}

protected:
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
    LimitedStream stream(4096);
    stream.Write("kept");
    EXPECT_THROW(stream.Write(std::string(5000, 'x')), std::bad_alloc);
    EXPECT_EQ(std::string(stream.Data(), stream.Length()), "kept");
    EXPECT_EQ(stream.Capacity(), 4096u);

    LimitedStream empty(0);
    EXPECT_THROW(empty.Write("x"), std::bad_alloc);
    EXPECT_EQ(empty.Length(), 0u);
}
} // namespace
