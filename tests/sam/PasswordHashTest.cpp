/*
 * Checks that hashing one password twice gives different strings which both verify, and that a
 * shortened password or a damaged hash is refused.
 */
#include "platform/sam/PasswordHash.h"

#include <gtest/gtest.h>

namespace
{
TEST(PasswordHashTest, HashesAreSaltedYescryptAndCheckOnlyTheirOwnPassword)
{
    // Text outside ASCII, with a last character that takes two UTF-16 units, so the conversion
    // before hashing is covered too.
    const CSecret password(u"\u00e9t\u00e9 \u20ac \U0001F600");
    std::string first = HashPassword(password, 1);
    std::string second = HashPassword(password, 1);
    EXPECT_EQ(first.rfind("$y$", 0), 0u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(VerifyPassword(password, first));
    EXPECT_TRUE(VerifyPassword(password, second));

    struct CCase
    {
        std::u16string password;
        std::string hash;
    };
    // Unusable hashes must answer false rather than throw.
    const CCase refused[] = {
        {u"\u00e9t\u00e9 \u20ac", first},
        {u"", first},
        {std::u16string(password.View()), ""},
        {std::u16string(password.View()), "*0"},
        {std::u16string(password.View()), "$y$garbage"},
        {std::u16string(password.View()), first.substr(0, first.size() - 1)},
    };
    for (const CCase& c : refused)
        EXPECT_FALSE(VerifyPassword(CSecret(c.password), c.hash)) << c.hash;
}
} // namespace
