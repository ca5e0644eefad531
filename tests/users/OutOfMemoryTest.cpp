// Exhausted memory while a value is turned into its 16-bit copy: the request
// ends with the 500 page, and the store is never called with a missing
// string. The allocation of one chosen size fails; the values are long
// enough that only their 16-bit copies have that size.
#include "tests/support/PageRequest.h"
#include "tests/support/ScriptedBackend.h"
#include "tests/users/UserPages.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

namespace
{
std::atomic<std::size_t> failingSize{0};

// The 16-bit copy of a value of length units: its units and a zero unit.
constexpr std::size_t kLength = 1000;
constexpr std::size_t kWideCopySize = (kLength + 1) * sizeof(char16_t);
} // namespace

void* operator new(std::size_t size)
{
    std::size_t expected = size;
    if (size != 0 && failingSize.compare_exchange_strong(expected, 0))
        throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace
{
class OutOfMemoryTest : public UserActionsTest
{
protected:
    PageResponse RunFailingOnce(const std::string& body)
    {
        failingSize = kWideCopySize;
        PageResponse response = RunPost(extension, "", body);
        EXPECT_EQ(failingSize.load(), 0u) << "the 16-bit copy was never made";
        failingSize = 0;
        return response;
    }
};

TEST_F(OutOfMemoryTest, APasswordThatCannotBeCopiedEndsTheRequestBeforeTheStore)
{
    ASSERT_EQ(store.AddUser("bob"), NERR_Success);
    CScriptedBackend& script = store.Script();
    const PageResponse response = RunFailingOnce(
        "MfcISAPICommand=ChangePassword&Buffer=" + std::string(kLength, 'p') + "&Selection=bob");
    EXPECT_EQ(response.Status, 500u);
    EXPECT_NE(response.Body.find("SERVER ERROR"), std::string::npos);
    EXPECT_EQ(script.Calls(EAccountCall::GetUser), 0u);
    EXPECT_EQ(script.Calls(EAccountCall::SetUser), 0u);
}

TEST_F(OutOfMemoryTest, ANameThatCannotBeCopiedIsNeverDeleted)
{
    CScriptedBackend& script = store.Script();
    const PageResponse response =
        RunFailingOnce("MfcISAPICommand=DeleteUser&Buffer=&Selection=" + std::string(kLength, 'n'));
    EXPECT_EQ(response.Status, 500u);
    EXPECT_EQ(script.Calls(EAccountCall::DeleteUser), 0u);
}
} // namespace
