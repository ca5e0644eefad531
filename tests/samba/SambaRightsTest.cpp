// Two administrators and an ordinary account at once: every request runs
// with the rights of the account that sent it, never with another's. Their
// requests interleave round by round; the ordinary account's writes must be
// refused by the controller while the administrators' succeed, and the
// controller must end up holding exactly what the administrators did.
#include "tests/samba/SambaDomainFixture.h"

#include <atomic>
#include <barrier>
#include <string>
#include <thread>

namespace
{
// Decimal digits are ASCII, so each char widens to the same character: Numbered(u"ra-", 3) is
// u"ra-3".
std::u16string Numbered(const char16_t* prefix, int i)
{
    std::u16string name = prefix;
    for (char c : std::to_string(i))
        name += static_cast<char16_t>(c);
    return name;
}

// Reads the level-3 record, replaces the comment and writes the whole record back, so the other
// fields go back as read. A failed read is returned as well, so the status may come from either
// call.
NET_API_STATUS SetComment(const std::u16string& name, const std::u16string& comment)
{
    std::u16string copy = comment;
    USER_INFO_3 info{};
    CBuffer buffer;
    if (NET_API_STATUS status = NetUserGetInfo(nullptr, name.c_str(), 3, buffer.Out()))
        return status;
    // Only the struct is copied; its string pointers still lead into buffer, which therefore has
    // to live until NetUserSetInfo returns. The same holds for copy, the writable string behind
    // the new comment.
    info = *buffer.As<USER_INFO_3>();
    info.usri3_comment = copy.data();
    return NetUserSetInfo(nullptr, name.c_str(), 3, reinterpret_cast<LPBYTE>(&info), nullptr);
}

using CSambaRightsTest = CSambaDomainTest;

// Every round has two phases: each account tries to create its own user, then works on users the
// administrators made. All three threads share one process, so a mix-up of identities would show
// as a wrong status or a wrong comment.
TEST_F(CSambaRightsTest, ConcurrentAccountsNeverActWithEachOthersRights)
{
    AccountTokenPtr second = LoggedOn(u"rights-admin", USER_PRIV_ADMIN);
    AccountTokenPtr plain = LoggedOn(u"rights-plain");
    ASSERT_TRUE(second && plain);
    ASSERT_TRUE(second->IsAdministrator());
    ASSERT_FALSE(plain->IsAdministrator());

    constexpr int kRounds = 12;
    // Each thread arrives twice in a round, 24 times in all. None may leave its loop early, as the
    // others would wait for ever; that is why failures are counted and judged after the joins.
    std::barrier<> step(3);
    std::atomic<int> wrongAdmin{0}, wrongSecond{0}, wrongPlain{0};
    auto count = [](std::atomic<int>& wrong, bool ok)
    {
        if (!ok)
            ++wrong;
    };

    std::thread first(
        [&]
        {
            CImpersonationScope scope(m_admin);
            for (int i = 0; i < kRounds; ++i)
            {
                count(wrongAdmin, AddAs(Numbered(u"ra-", i), nullptr) == NERR_Success);
                // Past this point both ra- and rb- accounts of the round exist, so the second
                // phase meets real accounts and a refusal cannot be confused with a missing user.
                step.arrive_and_wait();
                count(wrongAdmin,
                      SetComment(Numbered(u"rb-", i), u"by Administrator") == NERR_Success);
                step.arrive_and_wait();
            }
        });
    std::thread other(
        [&]
        {
            CImpersonationScope scope(second);
            for (int i = 0; i < kRounds; ++i)
            {
                count(wrongSecond, AddAs(Numbered(u"rb-", i), nullptr) == NERR_Success);
                step.arrive_and_wait();
                count(wrongSecond,
                      SetComment(Numbered(u"ra-", i), u"by rights-admin") == NERR_Success);
                step.arrive_and_wait();
            }
        });
    std::thread ordinary(
        [&]
        {
            CImpersonationScope scope(plain);
            for (int i = 0; i < kRounds; ++i)
            {
                count(wrongPlain, AddAs(Numbered(u"rc-", i), nullptr) == ERROR_ACCESS_DENIED);
                step.arrive_and_wait();
                // Runs while rights-admin sets the comment of the same account, so the two
                // identities meet on one target.
                count(wrongPlain,
                      NetUserDel(nullptr, Numbered(u"ra-", i).c_str()) == ERROR_ACCESS_DENIED);
                count(wrongPlain,
                      SetComment(Numbered(u"rb-", i), u"by rights-plain") == ERROR_ACCESS_DENIED);
                step.arrive_and_wait();
            }
        });
    first.join();
    other.join();
    ordinary.join();
    EXPECT_EQ(wrongAdmin.load(), 0);
    EXPECT_EQ(wrongSecond.load(), 0);
    EXPECT_EQ(wrongPlain.load(), 0);

    // What the controller holds: each administrator's accounts with the
    // other's comment, nothing of the ordinary account's.
    CImpersonationScope scope(m_admin);
    for (int i = 0; i < kRounds; ++i)
    {
        CBuffer buffer;
        ASSERT_EQ(NetUserGetInfo(nullptr, Numbered(u"ra-", i).c_str(), 10, buffer.Out()),
                  NERR_Success);
        // The comments are crossed: the Administrator made ra- and rights-admin wrote its comment,
        // and the other way round for rb-.
        EXPECT_EQ(std::u16string(buffer.As<USER_INFO_10>()->usri10_comment), u"by rights-admin");
        ASSERT_EQ(NetUserGetInfo(nullptr, Numbered(u"rb-", i).c_str(), 10, buffer.Out()),
                  NERR_Success);
        EXPECT_EQ(std::u16string(buffer.As<USER_INFO_10>()->usri10_comment), u"by Administrator");
        EXPECT_EQ(NetUserGetInfo(nullptr, Numbered(u"rc-", i).c_str(), 0, buffer.Out()),
                  NERR_UserNotFound);
    }
}
} // namespace
