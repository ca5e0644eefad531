// The store's name key against the code page's own comparison.
#include "platform/netapi/NameRules.h"

#include "platform/netapi/AnsiCodePage.h"

#include <gtest/gtest.h>

namespace
{
TEST(NameRulesTest, KeysAreEqualExactlyWhenTheCodePageCallsTheNamesEqual)
{
    for (unsigned a = 1; a <= 0xFF; ++a)
    {
        for (unsigned b = 1; b <= 0xFF; ++b)
        {
            std::string left(1, static_cast<char>(a));
            std::string right(1, static_cast<char>(b));
            bool keysEqual = AccountNameKey(AnsiToWide(left)) == AccountNameKey(AnsiToWide(right));
            ASSERT_EQ(keysEqual, AnsiEqualNoCase(left, right)) << a << " " << b;
        }
    }
}

TEST(NameRulesTest, UnitsBeyondTheCodePageAreComparedAsTheyAre)
{
    EXPECT_NE(AccountNameKey(u"\u0391"), AccountNameKey(u"\u03b1")); // Greek alpha
    EXPECT_EQ(AccountNameKey(u"Z\u0391"), u"z\u0391");
}

// The limit counts 16-bit units, as NT and a browser's maxlength do.
TEST(NameRulesTest, APairCountsTwoUnitsAndMustBePaired)
{
    std::u16string pair = u"\U0001F600"; // two units, one character
    EXPECT_TRUE(IsValidAccountName(pair));
    std::u16string twenty;
    for (int i = 0; i < 10; ++i)
        twenty += pair;
    EXPECT_TRUE(IsValidAccountName(twenty));
    EXPECT_FALSE(IsValidAccountName(twenty + u"x"));
    EXPECT_TRUE(IsValidAccountName(u"\u738B" + std::u16string(19, u'x')));
    EXPECT_FALSE(IsValidAccountName(u"\u738B" + std::u16string(20, u'x')));
    EXPECT_FALSE(IsValidAccountName(std::u16string(1, char16_t(0xD800))));
    EXPECT_FALSE(IsValidAccountName(std::u16string{u'a', char16_t(0xDC00)}));
}
} // namespace
