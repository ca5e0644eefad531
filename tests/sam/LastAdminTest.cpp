// The database always keeps an administrator that can log on: enabled, not
// locked out, with a password that need not change first.
#include "tests/sam/AccountCalls.h"
#include "tests/sam/SamTestStore.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{
constexpr unsigned Threshold = 3;
const std::u16string Password = u"correct horse";
const std::u16string WrongPassword = u"battery staple";

// Tells only whether the logon works; the token is dropped at once.
NET_API_STATUS Logon(const std::u16string& name, const std::u16string& password)
{
    AccountTokenPtr token;
    return LogonAccount(name, password, token);
}

// Reads the account at level 3 and writes it back with a new comment, a save that leaves the
// account usable. The copied text and the buffer must both live until NetUserSetInfo returns,
// because the structure points into them.
NET_API_STATUS SetComment(const std::u16string& name, const std::u16string& comment)
{
    LPBYTE buffer = nullptr;
    NET_API_STATUS status = NetUserGetInfo(nullptr, name.c_str(), 3, &buffer);
    if (status != NERR_Success)
        return status;
    USER_INFO_3 user = *reinterpret_cast<USER_INFO_3*>(buffer);
    std::u16string copy = comment;
    user.usri3_comment = copy.data();
    status = NetUserSetInfo(nullptr, name.c_str(), 3, reinterpret_cast<LPBYTE>(&user), nullptr);
    NetApiBufferFree(buffer);
    return status;
}

// Each attempt is expected to fail as a plain wrong password, including the one that reaches the
// threshold. A lock therefore becomes visible only at the next logon, and a count above the
// threshold passes only if the account is not locked.
void FailLogons(const std::u16string& name, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        EXPECT_EQ(Logon(name, WrongPassword), ERROR_LOGON_FAILURE);
}

class CLastAdminTest : public ::testing::Test
{
protected:
    // Static because it supplies the settings while m_store is being initialised, before the
    // fixture is complete.
    static CSamSettings Policy()
    {
        CSamSettings settings = CSamTestStore::FastSettings();
        settings.policy.lockoutThreshold = Threshold;
        return settings;
    }

    // Runs each test body as the Administrator, unless the test opens a scope of its own inside.
    void SetUp() override
    {
        m_admin = m_store.LogonAdmin();
        ASSERT_TRUE(m_admin);
        m_scope = std::make_unique<CImpersonationScope>(m_admin);
    }

    // Members are destroyed in reverse order, so m_scope ends the impersonation before the token
    // and the store go away. Keep the store first.
    CSamTestStore m_store{Policy()};
    AccountTokenPtr m_admin;
    std::unique_ptr<CImpersonationScope> m_scope;
};

// The ways of taking the last usable administrator away, each refused.
struct CUnusableChange
{
    const char* what;
    // Takes the account name, so the same table serves for the Administrator and for the deputy.
    std::function<NET_API_STATUS(const std::u16string&)> change;
};
const CUnusableChange UnusableChanges[] = {
    {"disable",
     [](const std::u16string& name) { return WriteFlags(name, UF_SCRIPT | UF_ACCOUNTDISABLE); }},
    {"must change", [](const std::u16string& name) { return WriteFlags(name, UF_SCRIPT, 1); }},
    {"disable and must change",
     [](const std::u16string& name) { return WriteFlags(name, UF_SCRIPT | UF_ACCOUNTDISABLE, 1); }},
    {"delete", [](const std::u16string& name) { return NetUserDel(nullptr, name.c_str()); }},
};

TEST_F(CLastAdminTest, TheLastUsableAdministratorCannotBeMadeUnusable)
{
    // First the built-in Administrator alone, then a deputy once the
    // Administrator is disabled.
    for (const CUnusableChange& c : UnusableChanges)
    {
        SCOPED_TRACE(c.what);
        // Deleting the built-in Administrator is refused as a special account, whoever else could
        // log on; the other changes are refused because it is the last one.
        const NET_API_STATUS expected =
            std::string(c.what) == "delete" ? ERROR_SPECIAL_ACCOUNT : NERR_LastAdmin;
        EXPECT_EQ(c.change(u"Administrator"), expected);
        // A refused change must also leave nothing behind, so the account has to log on after each
        // attempt.
        EXPECT_EQ(Logon(u"Administrator", m_store.AdminPassword()), NERR_Success);
    }
    // The order matters: the deputy must be able to log on before the Administrator may be
    // disabled.
    ASSERT_EQ(AddUser(u"deputy", &Password, USER_PRIV_ADMIN), NERR_Success);
    ASSERT_EQ(WriteFlags(u"Administrator", UF_SCRIPT | UF_ACCOUNTDISABLE), NERR_Success);
    AccountTokenPtr deputy;
    ASSERT_EQ(LogonAccount(u"deputy", Password, deputy), NERR_Success);
    // From here the calls are made as the deputy, since the Administrator is disabled now.
    CImpersonationScope asDeputy(deputy);
    for (const CUnusableChange& c : UnusableChanges)
    {
        SCOPED_TRACE(c.what);
        // The deputy is no built-in account, so here the deletion too is refused with
        // NERR_LastAdmin.
        EXPECT_EQ(c.change(u"deputy"), NERR_LastAdmin);
        const CUserState3 state = ReadState(u"deputy");
        EXPECT_EQ(state.flags & UF_ACCOUNTDISABLE, 0u);
        EXPECT_EQ(state.passwordExpired, 0u);
        EXPECT_EQ(Logon(u"deputy", Password), NERR_Success);
    }
    // Other saves of the last one are no problem.
    EXPECT_EQ(SetComment(u"deputy", u"the last one"), NERR_Success);
    EXPECT_EQ(ReadState(u"deputy").comment, u"the last one");
}

TEST_F(CLastAdminTest, TheLastUsableAdministratorIsNotLockedOut)
{
    ASSERT_EQ(AddUser(u"deputy", &Password, USER_PRIV_ADMIN), NERR_Success);
    ASSERT_EQ(WriteFlags(u"Administrator", UF_SCRIPT | UF_ACCOUNTDISABLE), NERR_Success);
    // Six wrong passwords against a threshold of three: an ordinary account would be locked after
    // the third, while the last usable administrator must go on answering with a plain failure.
    FailLogons(u"deputy", Threshold * 2);
    EXPECT_FALSE(ReadState(u"deputy").flags & UF_LOCKOUT);
    EXPECT_EQ(Logon(u"deputy", Password), NERR_Success);

    // With another one that can log on, it locks like any account.
    {
        AccountTokenPtr deputy;
        ASSERT_EQ(LogonAccount(u"deputy", Password, deputy), NERR_Success);
        // The scope is kept to this block, so the test goes on as the Administrator, who is
        // enabled again.
        CImpersonationScope asDeputy(deputy);
        ASSERT_EQ(WriteFlags(u"Administrator", UF_SCRIPT), NERR_Success);
    }
    // Now three failures are enough, and even the right password is answered with the lock.
    FailLogons(u"deputy", Threshold);
    EXPECT_EQ(Logon(u"deputy", Password), ERROR_ACCOUNT_LOCKED_OUT);
}

// Each case adds a deputy who is an administrator but cannot log on, and shows that such a deputy
// does not free the Administrator to go. Each then makes the deputy usable and shows that the same
// change is accepted.
TEST_F(CLastAdminTest, OnlyAdministratorsThatCanLogOnCount)
{
    struct CCase
    {
        const char* what;
        bool withPassword;
        std::function<void()> makeUnusable;
    };
    // The first case needs no further step, as an account added without a password already counts
    // as unusable. The lock in the last case can take hold because the Administrator is still
    // usable at that point.
    const CCase cases[] = {
        {"without a password", false, [] {}},
        {"disabled", true, [] { WriteFlags(u"deputy", UF_SCRIPT | UF_ACCOUNTDISABLE); }},
        {"must change", true, [] { WriteFlags(u"deputy", UF_SCRIPT, 1); }},
        {"locked out", true, [] { FailLogons(u"deputy", Threshold); }},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(AddUser(u"deputy", c.withPassword ? &Password : nullptr, USER_PRIV_ADMIN),
                  NERR_Success);
        c.makeUnusable();
        // The reason for the refusal differs from case to case, so only the lack of success is
        // checked.
        EXPECT_EQ(Logon(u"deputy", Password) == NERR_Success, false);
        EXPECT_EQ(WriteFlags(u"Administrator", UF_SCRIPT | UF_ACCOUNTDISABLE), NERR_LastAdmin);
        EXPECT_EQ(WriteFlags(u"Administrator", UF_SCRIPT, 1), NERR_LastAdmin);
        // The operator's reset makes the deputy usable, and the
        // Administrator may go.
        ASSERT_EQ(SetAccountPasswordByName(u"deputy", Password), NERR_Success);
        // Replaces the whole flags value and writes the must-change marker as 0, which lifts the
        // disable of the second case.
        ASSERT_EQ(WriteFlags(u"deputy", UF_SCRIPT), NERR_Success);
        EXPECT_EQ(WriteFlags(u"Administrator", UF_SCRIPT | UF_ACCOUNTDISABLE), NERR_Success);
        {
            AccountTokenPtr deputy;
            ASSERT_EQ(LogonAccount(u"deputy", Password, deputy), NERR_Success);
            CImpersonationScope asDeputy(deputy);
            // Only the deputy can log on at this point, so the Administrator is enabled again
            // under that identity. This must come before the deletion, which would otherwise
            // remove the last usable administrator.
            ASSERT_EQ(WriteFlags(u"Administrator", UF_SCRIPT), NERR_Success);
        }
        // Frees the name for the next case, which adds the deputy anew.
        ASSERT_EQ(NetUserDel(nullptr, u"deputy"), NERR_Success);
    }
}

TEST_F(CLastAdminTest, ThePasswordResetClearsMustChangeAndTheLockOut)
{
    ASSERT_EQ(AddUser(u"alice", &Password), NERR_Success);
    FailLogons(u"alice", Threshold);
    // WriteFlags replaces all flags, so UF_LOCKOUT is passed along to keep the lock while the
    // must-change marker is set. The next two checks confirm that both states hold before the
    // reset, as the test would prove nothing otherwise.
    ASSERT_EQ(WriteFlags(u"alice", UF_SCRIPT | UF_LOCKOUT, 1), NERR_Success);
    ASSERT_EQ(Logon(u"alice", Password), ERROR_ACCOUNT_LOCKED_OUT);
    ASSERT_EQ(ReadState(u"alice").passwordExpired, 1u);

    ASSERT_EQ(SetAccountPasswordByName(u"alice", u"operator chose"), NERR_Success);
    const CUserState3 state = ReadState(u"alice");
    EXPECT_EQ(state.passwordExpired, 0u);
    EXPECT_FALSE(state.flags & UF_LOCKOUT);
    // The new password works at once, so neither the lock nor a forced change stands in the way
    // any more.
    EXPECT_EQ(Logon(u"alice", u"operator chose"), NERR_Success);
}
} // namespace
