// The module's side of the account store: 16-bit copies, buffer owners, and
// the way back to byte strings.
#include "accounts/NetBuffer.h"
#include "accounts/StoreText.h"
#include "accounts/WideString.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace
{
TEST(CWideStringTest, EveryByteBecomesTheUnitOfItsValueThenAZero)
{
    const char bytes[] = {'a', '\x7f', '\x80', '\xe9', '\xff'};
    CWideString wide(std::string_view(bytes, sizeof bytes));
    LPCWSTR units = static_cast<const CWideString&>(wide).Get();
    const char16_t expected[] = {u'a', 0x7F, 0x80, 0xE9, 0xFF, 0};
    EXPECT_EQ(std::memcmp(units, expected, sizeof expected), 0);
}

TEST(CWideStringTest, EmptyTextIsAZeroUnit)
{
    CWideString wide("");
    ASSERT_NE(wide.Get(), nullptr);
    EXPECT_EQ(wide.Get()[0], u'\0');
}

TEST(StoreTextTest, ConvertsThroughTheAnsiCodePage)
{
    struct CCase
    {
        LPCWSTR text;
        std::string expected;
    };
    const CCase cases[] = {
        {nullptr, ""},      {u"", ""}, {u"Smith", "Smith"}, {u"\u00e9t\u00e9", "\xe9t\xe9"},
        {u"\u20ac5", "?5"}, // no byte in ISO-8859-1
    };
    for (const CCase& c : cases)
        EXPECT_EQ(StoreTextToAnsi(c.text), c.expected);
}

TEST(CNetBufferTest, ReleasesWhatTheStoreReturnedOnceAndNothingOtherwise)
{
    {
        CNetBuffer none;
        EXPECT_FALSE(none);
        EXPECT_EQ(none.As<USER_INFO_0>(), nullptr);
    }
    CNetBuffer buffer;
    // The store's blocks come from malloc; a double release would show
    // under the address sanitizer.
    auto* first = static_cast<LPBYTE>(std::malloc(16));
    *buffer.Receive() = first;
    EXPECT_TRUE(buffer);
    EXPECT_EQ(buffer.Get(), first);
    *buffer.Receive() = static_cast<LPBYTE>(std::malloc(16));
    buffer.Release();
    EXPECT_FALSE(buffer);
    buffer.Release();
}
} // namespace

namespace
{
TEST(StoreTextTest, ConvertingIntoAReusedStringGivesWhatTheReturnedStringHolds)
{
    std::u16string every;
    for (char32_t unit = 1; unit <= 0xFFFF; ++unit)
        every.push_back(static_cast<char16_t>(unit));
    std::string reused = "left over from the last value";
    StoreTextToAnsi(every.c_str(), reused);
    EXPECT_EQ(reused, StoreTextToAnsi(every.c_str()));
    StoreTextToAnsi(u"ab\u00E9\u20AC", reused);
    EXPECT_EQ(reused, "ab\xE9?");
    StoreTextToAnsi(nullptr, reused);
    EXPECT_EQ(reused, "");
}
} // namespace
