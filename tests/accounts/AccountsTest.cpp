// The module's side of the account store: 16-bit copies, buffer owners, and
// the way back to byte strings.
#include "accounts/NetBuffer.h"
#include "accounts/StoreText.h"
#include "accounts/WideString.h"
#include "tests/support/CodePageScope.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace
{
// The copy for the store is the code page's reading of the bytes, then a
// zero unit.
TEST(CWideStringTest, HoldsTheCodePagesUnitsThenAZero)
{
    struct CCase
    {
        EAnsiCodePage codePage;
        std::string bytes;
        std::u16string units;
    };
    const CCase cases[] = {
        {EAnsiCodePage::Utf8, "a\x7f\xc3\xa9\xe2\x80\x93", u"a\x7f\u00e9\u2013"},
        {EAnsiCodePage::Utf8, "\xe9", std::u16string(1, char16_t(0xDCE9))}, // not UTF-8
        {EAnsiCodePage::Windows1252, "a\x7f\x80\x96\xe9\xff", u"a\x7f\u20ac\u2013\u00e9\u00ff"},
    };
    for (const CCase& c : cases)
    {
        CCodePageScope codePage(c.codePage);
        const CWideString wide(c.bytes);
        EXPECT_EQ(std::u16string(wide.Get()), c.units) << c.bytes;
    }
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
        EAnsiCodePage codePage;
        LPCWSTR text;
        std::string expected;
    };
    const CCase cases[] = {
        {EAnsiCodePage::Utf8, nullptr, ""},
        {EAnsiCodePage::Utf8, u"Smith", "Smith"},
        {EAnsiCodePage::Utf8, u"\u00e9t\u00e9 \u20ac", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
        {EAnsiCodePage::Windows1252, nullptr, ""},
        {EAnsiCodePage::Windows1252, u"", ""},
        {EAnsiCodePage::Windows1252, u"\u00e9t\u00e9 \u20ac", "\xe9t\xe9 \x80"},
        // No byte in windows-1252: the reference a browser sends for it.
        {EAnsiCodePage::Windows1252, u"\u0418\u20ac5",
         "&#1048;\x80"
         "5"},
    };
    for (const CCase& c : cases)
    {
        CCodePageScope codePage(c.codePage);
        EXPECT_EQ(StoreTextToAnsi(c.text), c.expected);
        std::string reused = "left over";
        StoreTextToAnsi(c.text, reused);
        EXPECT_EQ(reused, c.expected);
    }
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
    for (EAnsiCodePage page : {EAnsiCodePage::Utf8, EAnsiCodePage::Windows1252})
    {
        CCodePageScope codePage(page);
        std::string reused = "left over from the last value";
        StoreTextToAnsi(every.c_str(), reused);
        EXPECT_EQ(reused, StoreTextToAnsi(every.c_str()));
        StoreTextToAnsi(nullptr, reused);
        EXPECT_EQ(reused, "");
    }
}
} // namespace
