// Requests that must not touch the heap where the module promises so: the
// binding of values (in place, in the request's own buffer) and the page
// stream of a page of common size. This executable replaces operator new
// with a counting one; the page stream's own blocks are watched through the
// block pool.
#include "admin/AdminExtension.h"
#include "extension/DecodeValue.h"
#include "extension/PageStream.h"
#include "extension/ParameterList.h"
#include "tests/support/FakeRequest.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <string>

namespace
{
std::atomic<long> newCalls{0};
} // namespace

void* operator new(std::size_t size)
{
    newCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace
{
constexpr std::string_view kOptionList =
    "Buffer Selection Username= Fullname= Description= MustChangePass=off "
    "CannotChangePass=off NeverExpires=off Disabled=off LockedOut=off";

bool Inside(std::string_view value, const char* begin, const char* end)
{
    return value.data() >= begin && value.data() + value.size() <= end;
}

TEST(Allocation, BindingNineValuesByNameAllocatesNothingAndLeavesThemInTheRequestBuffer)
{
    CAdminExtension extension;
    const CParsedParameterList parsed = ParseParameterList(kOptionList, 10, AnsiIsLeadByte);
    ASSERT_EQ(parsed.result, DispatchOk);
    char text[] = "Buffer=UserDetail&Selection=a%2Bb+c%41&Username=x%3Cy&Fullname=Full+Name"
                  "&Description=d%26e&MustChangePass=on&CannotChangePass=on&NeverExpires=on"
                  "&Disabled=on";
    const char* const end = text + sizeof text;
    FakeRequest request("GET", "");
    CRequestContext ctxt(request.Block());
    BoundValues values;

    const long before = newCalls.load();
    const DispatchResult result =
        extension.BindParameters(ctxt, *parsed.list, text, text + sizeof text - 1, values);
    const long calls = newCalls.load() - before;

    ASSERT_EQ(result, DispatchOk);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(values[1], "a+b cA");
    EXPECT_EQ(values[2], "x<y");
    EXPECT_EQ(values[4], "d&e");
    EXPECT_EQ(values[9], "off"); // the cached default, not the request's text
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_TRUE(Inside(values[i], text, end)) << "value " << i << " was copied";
}

TEST(Allocation, DecodingInPlaceAllocatesNothing)
{
    char text[] = "%3Cscript%3E+alert%28%27x%27%29%zz%4";
    const long before = newCalls.load();
    const std::string_view value = DecodeValue(text);
    EXPECT_EQ(newCalls.load() - before, 0);
    EXPECT_EQ(value, "<script> alert('x')?z?");
    EXPECT_EQ(value.data(), text);
}

TEST(Allocation, APageOfCommonSizeTakesItsBufferFromThePoolAndGivesItBack)
{
    {
        // Leaves at least one block in the pool.
        CPageStream warm;
        warm.Write("x");
    }
    const std::size_t freeBefore = page_block_pool::FreeBlocks();
    ASSERT_GE(freeBefore, 1u);
    {
        CPageStream stream;
        stream.Write(std::string(20000, 'a'));
        EXPECT_EQ(page_block_pool::FreeBlocks(), freeBefore - 1);
        EXPECT_EQ(stream.Capacity(), 20480u);
        DetachedBuffer buffer = stream.Detach();
        EXPECT_EQ(page_block_pool::FreeBlocks(), freeBefore - 1);
    }
    EXPECT_EQ(page_block_pool::FreeBlocks(), freeBefore);
}

TEST(Allocation, AMainMenuRequestKeepsThePoolsBlockCountAndAllocatesOnlyItsStreamAndBody)
{
    CAdminExtension extension;
    FakeRequest first("GET", "MfcISAPICommand=Display&DllName=/varnholt");
    extension.HandleRequest(first.Block()); // parses the command's list once
    FakeRequest request("GET", "MfcISAPICommand=Display&DllName=/varnholt");
    request.Writes.reserve(4); // the fake server's own record of the writes
    const std::size_t freeBefore = page_block_pool::FreeBlocks();

    const long before = newCalls.load();
    const DWORD completion = extension.HandleRequest(request.Block());
    const long calls = newCalls.load() - before;

    EXPECT_EQ(completion, HSE_STATUS_SUCCESS);
    EXPECT_EQ(request.Body(), first.Body());
    EXPECT_EQ(page_block_pool::FreeBlocks(), freeBefore);
    // The page stream object and the menu's body string; the fake server's
    // copies of the header text and of the two writes come on top.
    EXPECT_LE(calls, 2 + 3);
}
} // namespace
