// The helper's memory of the credentials PAM accepted: found only by exactly
// the name and password, while the account and the check are current.
#include "platform/system/CheckedCredentials.h"

#include <gtest/gtest.h>

namespace
{

using Clock = CCheckedCredentials::Clock;
constexpr auto kLifetime = std::chrono::seconds(60);

TEST(CheckedCredentialsTest, OnlyTheSameNameAndPasswordOfTheSameGenerationAreFound)
{
    CCheckedCredentials checked(8, kLifetime);
    const Clock::time_point start = Clock::now();
    checked.Remember(u"ann", u"right-pass-1", {7, true}, start);
    struct CCase
    {
        const char* what;
        std::u16string name;
        std::u16string password;
        std::uint64_t generation;
        Clock::duration later;
        bool found;
    };
    const CCase cases[] = {
        {"the same", u"ann", u"right-pass-1", 7, std::chrono::seconds(1), true},
        {"the last unit differs", u"ann", u"right-pass-2", 7, std::chrono::seconds(1), false},
        {"a prefix", u"ann", u"right-pass-", 7, std::chrono::seconds(1), false},
        {"longer", u"ann", u"right-pass-1x", 7, std::chrono::seconds(1), false},
        {"empty", u"ann", u"", 7, std::chrono::seconds(1), false},
        {"another name", u"bob", u"right-pass-1", 7, std::chrono::seconds(1), false},
        {"the account changed", u"ann", u"right-pass-1", 8, std::chrono::seconds(1), false},
        {"the check is old", u"ann", u"right-pass-1", 7, kLifetime, false},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto found = checked.Find(c.name, c.password, c.generation, start + c.later);
        ASSERT_EQ(found.has_value(), c.found);
        if (found)
        {
            EXPECT_EQ(found->generation, 7u);
            EXPECT_TRUE(found->isAdministrator);
        }
    }
}

// A name and password that run together into the same units differ.
TEST(CheckedCredentialsTest, TheSplitOfNameAndPasswordCounts)
{
    CCheckedCredentials checked(8, kLifetime);
    const Clock::time_point now = Clock::now();
    checked.Remember(u"ann", u"apass", {1, false}, now);
    EXPECT_FALSE(checked.Find(u"anna", u"pass", 1, now));
    checked.Remember(u"anna", u"pass", {1, false}, now);
    EXPECT_TRUE(checked.Find(u"anna", u"pass", 1, now));
    EXPECT_TRUE(checked.Find(u"ann", u"apass", 1, now));
}

// A new password replaces the old one; one name beyond the capacity starts
// afresh; each object has its own key, so another's entries mean nothing.
TEST(CheckedCredentialsTest, ReplacedForgottenAndKeyedApart)
{
    CCheckedCredentials checked(2, kLifetime);
    const Clock::time_point now = Clock::now();
    checked.Remember(u"ann", u"old-pass-1", {1, false}, now);
    checked.Remember(u"ann", u"new-pass-1", {2, false}, now);
    EXPECT_FALSE(checked.Find(u"ann", u"old-pass-1", 2, now));
    EXPECT_TRUE(checked.Find(u"ann", u"new-pass-1", 2, now));
    checked.Remember(u"bob", u"bob-pass-1", {1, false}, now);
    EXPECT_TRUE(checked.Find(u"ann", u"new-pass-1", 2, now));
    checked.Remember(u"cy", u"cy-pass-1", {1, false}, now);
    EXPECT_FALSE(checked.Find(u"ann", u"new-pass-1", 2, now));
    EXPECT_TRUE(checked.Find(u"cy", u"cy-pass-1", 1, now));

    CCheckedCredentials other(2, kLifetime);
    EXPECT_FALSE(other.Find(u"cy", u"cy-pass-1", 1, now));
}

} // namespace
