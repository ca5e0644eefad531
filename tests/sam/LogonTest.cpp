// Logons against the embedded store: passwords, the lock-out policy and the
// states that refuse a logon, and the change signal for cached logons.
#include "platform/netapi/Backend.h"
#include "tests/sam/AccountCalls.h"
#include "tests/sam/SamTestStore.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
// Three is small enough to reach in a few calls and still leaves room for Threshold - 1 = 2 wrong
// passwords that must not lock. The times below follow from LockoutMinutes: 10 * 60 = 600 seconds
// on the store's clock.
constexpr unsigned Threshold = 3;
constexpr unsigned LockoutMinutes = 10;
const std::u16string Password = u"correct horse";
const std::u16string WrongPassword = u"battery staple";

// Every test starts with a store of its own that holds "alice" with Password, and runs as the
// administrator, so that the account calls in the tests are made with an administrator's identity.
class CLogonTest : public ::testing::Test
{
protected:
    // Static because it initialises m_store, before the rest of the fixture exists. Settings other
    // than the two lock-out values stay those of FastSettings().
    static CSamSettings Policy()
    {
        CSamSettings settings = CSamTestStore::FastSettings();
        settings.policy.lockoutThreshold = Threshold;
        settings.policy.lockoutMinutes = LockoutMinutes;
        return settings;
    }

    void SetUp() override
    {
        m_admin = m_store.LogonAdmin();
        // A fatal failure here ends SetUp and skips the test body, so no scope is built on a null
        // token.
        ASSERT_TRUE(m_admin);
        m_scope = std::make_unique<CImpersonationScope>(m_admin);
        ASSERT_EQ(AddUser(u"alice", &Password), NERR_Success);
    }

    static NET_API_STATUS Logon(const std::u16string& name, const std::u16string& password)
    {
        AccountTokenPtr token;
        NET_API_STATUS status = LogonAccount(name, password, token);
        // Checked on each logon that goes through this helper: a token comes back exactly when the
        // status is success. EXPECT is used because a fatal assertion cannot return from a
        // function with a result.
        EXPECT_EQ(status == NERR_Success, token != nullptr);
        return status;
    }

    // Every attempt must answer ERROR_LOGON_FAILURE, including the one that reaches the threshold
    // and those made while the account is locked. So count may be larger than Threshold.
    void FailLogons(const std::u16string& name, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            EXPECT_EQ(Logon(name, WrongPassword), ERROR_LOGON_FAILURE) << i;
    }

    // Members are destroyed in reverse order: the impersonation ends first, then the token goes,
    // then the store. Keep this order, so that neither outlives the store.
    CSamTestStore m_store{Policy()};
    AccountTokenPtr m_admin;
    std::unique_ptr<CImpersonationScope> m_scope;
};

TEST_F(CLogonTest, PasswordsAndNames)
{
    struct CCase
    {
        const char* what;
        std::u16string name;
        std::u16string password;
        NET_API_STATUS expected;
    };
    ASSERT_EQ(AddUser(u"nopassword"), NERR_Success);
    // The order of the rows matters, because they share alice's count. Two wrong ones bring it to
    // 2, the right password clears it, and the prefix and the empty password bring it to 2 again,
    // one short of the threshold. A third failure in a row would turn the logon below into a
    // lock-out.
    const CCase cases[] = {
        {"right password", u"alice", Password, NERR_Success},
        {"name in capitals", u"ALICE", Password, NERR_Success},
        {"wrong password", u"alice", WrongPassword, ERROR_LOGON_FAILURE},
        {"password in capitals", u"alice", u"CORRECT HORSE", ERROR_LOGON_FAILURE},
        // (a right one now and then keeps the lock-out away)
        {"right password again", u"alice", Password, NERR_Success},
        {"prefix of the password", u"alice", u"correct", ERROR_LOGON_FAILURE},
        {"empty password", u"alice", u"", ERROR_LOGON_FAILURE},
        {"unknown account", u"mallory", Password, ERROR_LOGON_FAILURE},
        {"no password set yet", u"nopassword", u"", ERROR_LOGON_FAILURE},
        {"the built-in Guest", u"Guest", u"", ERROR_LOGON_FAILURE},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(Logon(c.name, c.password), c.expected) << c.what;

    AccountTokenPtr token;
    ASSERT_EQ(LogonAccount(u"ALICE", Password, token), NERR_Success);
    // The token carries the name as the account was created, not as it was typed at logon.
    EXPECT_EQ(token->UserName(), u"alice");
    EXPECT_EQ(token->Password().View(), Password);
    EXPECT_FALSE(token->IsAdministrator());
    EXPECT_TRUE(m_admin->IsAdministrator());
}

TEST_F(CLogonTest, LockedOutAfterTheThresholdUntilTheDurationPasses)
{
    FailLogons(u"alice", Threshold);
    // The last of the three wrong passwords sets the lock-out, although its own answer was the
    // ordinary failure.
    EXPECT_TRUE(ReadState(u"alice").flags & UF_LOCKOUT);
    EXPECT_EQ(Logon(u"alice", Password), ERROR_ACCOUNT_LOCKED_OUT);
    // A wrong password tells nothing, not even the lock-out.
    EXPECT_EQ(Logon(u"alice", WrongPassword), ERROR_LOGON_FAILURE);

    // Both sides of the boundary: after 599 seconds the lock-out still holds, after 600 it is
    // over.
    m_store.Advance(LockoutMinutes * 60 - 1);
    EXPECT_EQ(Logon(u"alice", Password), ERROR_ACCOUNT_LOCKED_OUT);
    m_store.Advance(1);
    // The flag disappears from reads by the passing of time alone; no logon has come in between to
    // clear it.
    EXPECT_FALSE(ReadState(u"alice").flags & UF_LOCKOUT);
    EXPECT_EQ(Logon(u"alice", Password), NERR_Success);

    // After expiry the count starts again from nothing.
    FailLogons(u"alice", Threshold - 1);
    EXPECT_EQ(Logon(u"alice", Password), NERR_Success);
    // The right password just before has cleared the count. Without that, 2 + 2 = 4 wrong ones
    // would have passed the threshold of 3.
    FailLogons(u"alice", Threshold - 1);
    EXPECT_EQ(Logon(u"alice", Password), NERR_Success);
}

// A wrong old password of an account's own change counts like a wrong
// logon: changing a password is no way around the lock-out.
TEST_F(CLogonTest, WrongOldPasswordsOfAChangeLockOutToo)
{
    const std::u16string fresh = u"a fresh password";
    for (unsigned i = 0; i < Threshold; ++i)
    {
        // A change reports a wrong old password with its own status, and keeps doing so on the
        // attempt that locks the account.
        EXPECT_EQ(NetUserChangePassword(nullptr, u"alice", WrongPassword.c_str(), fresh.c_str()),
                  ERROR_INVALID_PASSWORD)
            << i;
    }
    EXPECT_EQ(Logon(u"alice", Password), ERROR_ACCOUNT_LOCKED_OUT);
    // During the lock-out the right old password does not get through either, and the answer is
    // the same as for a logon.
    EXPECT_EQ(NetUserChangePassword(nullptr, u"alice", Password.c_str(), fresh.c_str()),
              ERROR_ACCOUNT_LOCKED_OUT);
    m_store.Advance(LockoutMinutes * 60);
    EXPECT_EQ(NetUserChangePassword(nullptr, u"alice", Password.c_str(), fresh.c_str()),
              NERR_Success);
    EXPECT_EQ(Logon(u"alice", fresh), NERR_Success);
}

TEST_F(CLogonTest, BadPasswordsLongAgoDoNotCount)
{
    // Two wrong passwords, 600 seconds, then two more: four in all, but the first two have lapsed,
    // so the count stays at 2 and the right password still works.
    FailLogons(u"alice", Threshold - 1);
    m_store.Advance(LockoutMinutes * 60);
    FailLogons(u"alice", Threshold - 1);
    EXPECT_EQ(Logon(u"alice", Password), NERR_Success);
}

TEST_F(CLogonTest, TheBuiltInAdministratorIsNeverLockedOut)
{
    // Twelve wrong passwords, four times what locks any other account here.
    FailLogons(u"Administrator", Threshold * 4);
    EXPECT_FALSE(ReadState(u"Administrator").flags & UF_LOCKOUT);
    EXPECT_EQ(Logon(u"Administrator", m_store.AdminPassword()), NERR_Success);

    // Another administrator is.
    ASSERT_EQ(AddUser(u"deputy", &Password, USER_PRIV_ADMIN), NERR_Success);
    // The exemption belongs to the built-in account and not to the administrator privilege.
    FailLogons(u"deputy", Threshold);
    EXPECT_EQ(Logon(u"deputy", Password), ERROR_ACCOUNT_LOCKED_OUT);
}

TEST_F(CLogonTest, AnAdministratorLiftsALockoutButCannotSetOne)
{
    FailLogons(u"alice", Threshold);
    // Writing the flags as read keeps the lock-out...
    CUserState3 locked = ReadState(u"alice");
    // Without the bit in the flags read, the write below would not show that writing it back keeps
    // the lock-out.
    ASSERT_TRUE(locked.flags & UF_LOCKOUT);
    ASSERT_EQ(WriteFlags(u"alice", locked.flags), NERR_Success);
    EXPECT_EQ(Logon(u"alice", Password), ERROR_ACCOUNT_LOCKED_OUT);
    // ...leaving UF_LOCKOUT out lifts it.
    ASSERT_EQ(WriteFlags(u"alice", locked.flags & ~UF_LOCKOUT), NERR_Success);
    // Lifting the lock-out also clears the count. Left at 3, it would stand at the threshold
    // already.
    EXPECT_EQ(ReadState(u"alice").badPwCount, 0u);
    EXPECT_EQ(Logon(u"alice", Password), NERR_Success);

    // Setting the bit on an account that is not locked succeeds but has no effect, so that flags
    // can be written back without checking them first.
    ASSERT_EQ(WriteFlags(u"alice", UF_SCRIPT | UF_LOCKOUT), NERR_Success);
    EXPECT_FALSE(ReadState(u"alice").flags & UF_LOCKOUT);
    EXPECT_EQ(Logon(u"alice", Password), NERR_Success);
}

TEST_F(CLogonTest, DisabledAndMustChangeAccountsAreRefusedAndSaySo)
{
    ASSERT_EQ(WriteFlags(u"alice", UF_SCRIPT | UF_ACCOUNTDISABLE), NERR_Success);
    EXPECT_EQ(Logon(u"alice", Password), ERROR_ACCOUNT_DISABLED);
    // The wrong password does not reveal the state.
    EXPECT_EQ(Logon(u"alice", WrongPassword), ERROR_LOGON_FAILURE);

    // These flags leave out UF_ACCOUNTDISABLE and so enable the account again; the last argument
    // expires the password. That way the must-change state is tested by itself.
    ASSERT_EQ(WriteFlags(u"alice", UF_SCRIPT, 1), NERR_Success);
    EXPECT_EQ(Logon(u"alice", Password), ERROR_PASSWORD_MUST_CHANGE);
    ASSERT_EQ(WriteFlags(u"alice", UF_SCRIPT, 0), NERR_Success);
    EXPECT_EQ(Logon(u"alice", Password), NERR_Success);
    // Refused logons are no logons.
    EXPECT_EQ(ReadState(u"alice").numLogons, 1u);
}

TEST_F(CLogonTest, AWrongPasswordAnswersAlikeForEveryAccount)
{
    struct CCase
    {
        const char* what;
        std::u16string name;
        // Runs once the account exists, to bring it into the state under test. The row for "empty"
        // creates its account here instead, without a password.
        std::function<void()> prepare;
        NET_API_STATUS rightPassword;
    };
    const CCase cases[] = {
        {"a plain account", u"plain", [] {}, NERR_Success},
        {"an unknown name", u"nobody", [] {}, ERROR_LOGON_FAILURE},
        {"no password yet", u"empty", [] { AddUser(u"empty"); }, ERROR_LOGON_FAILURE},
        {"disabled", u"off", [] { WriteFlags(u"off", UF_SCRIPT | UF_ACCOUNTDISABLE); },
         ERROR_ACCOUNT_DISABLED},
        {"must change", u"stale", [] { WriteFlags(u"stale", UF_SCRIPT, 1); },
         ERROR_PASSWORD_MUST_CHANGE},
        {"locked out", u"locked", [this] { FailLogons(u"locked", Threshold); },
         ERROR_ACCOUNT_LOCKED_OUT},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // "nobody" has to stay unknown, and "empty" must not be given a password.
        if (c.name != u"nobody" && c.name != u"empty")
        {
            ASSERT_EQ(AddUser(c.name, &Password), NERR_Success);
        }
        c.prepare();
        // The wrong password goes first. It adds one to the count, which is below the threshold,
        // so it does not alter what the right password answers next.
        EXPECT_EQ(Logon(c.name, WrongPassword), ERROR_LOGON_FAILURE);
        EXPECT_EQ(Logon(c.name, Password), c.rightPassword);
    }
}

TEST_F(CLogonTest, TheRightPasswordEndsTheCountAlsoWhenTheAccountIsRefused)
{
    // The count is about guessing: the owner's right password ends it even
    // though a disabled or must-change account does not log on.
    struct CCase
    {
        const char* what;
        DWORD flags;
        DWORD passwordExpired;
        NET_API_STATUS refusal;
    };
    const CCase cases[] = {
        {"disabled", UF_SCRIPT | UF_ACCOUNTDISABLE, 0, ERROR_ACCOUNT_DISABLED},
        {"must change", UF_SCRIPT, 1, ERROR_PASSWORD_MUST_CHANGE},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(WriteFlags(u"alice", c.flags, c.passwordExpired), NERR_Success);
        // The count goes to 2, the right password is refused because of the account's state, and
        // the count is 0 all the same. If the refusal left it at 2, the next two wrong passwords
        // would lock the account.
        FailLogons(u"alice", Threshold - 1);
        EXPECT_EQ(ReadState(u"alice").badPwCount, Threshold - 1);
        EXPECT_EQ(Logon(u"alice", Password), c.refusal);
        EXPECT_EQ(ReadState(u"alice").badPwCount, 0u);
        // So the next bad passwords start from nothing and do not lock.
        FailLogons(u"alice", Threshold - 1);
        EXPECT_FALSE(ReadState(u"alice").flags & UF_LOCKOUT);
        // Puts the account back to normal for the next row, and the successful logon shows that
        // nothing lingers from this one.
        ASSERT_EQ(WriteFlags(u"alice", UF_SCRIPT, 0), NERR_Success);
        EXPECT_EQ(Logon(u"alice", Password), NERR_Success);
        EXPECT_EQ(ReadState(u"alice").badPwCount, 0u);
    }
}

TEST_F(CLogonTest, WrongPasswordsDuringALockOutNeitherCountNorExtendIt)
{
    FailLogons(u"alice", Threshold);
    // One second before the end, six more wrong passwords arrive. If they counted, badPwCount
    // would be 9 instead of 3; if they extended the lock-out, the single second below would not
    // end it.
    m_store.Advance(LockoutMinutes * 60 - 1);
    FailLogons(u"alice", Threshold * 2);
    EXPECT_EQ(ReadState(u"alice").badPwCount, Threshold);
    EXPECT_EQ(Logon(u"alice", Password), ERROR_ACCOUNT_LOCKED_OUT);
    m_store.Advance(1);
    EXPECT_EQ(Logon(u"alice", Password), NERR_Success);
}

TEST_F(CLogonTest, TokensGoStaleWhenTheirAccountChanges)
{
    struct CCase
    {
        const char* what;
        std::function<void()> change;
        // True when the change must make a token taken before it stale.
        bool stale;
    };
    // The password rows set the password that alice already has. The write itself makes the token
    // stale, even with the same text, and the logon of the next round keeps working.
    const CCase cases[] = {
        {"a read", [] { ReadState(u"alice"); }, false},
        {"another account's change", [] { SetPassword(u"Administrator", u"new admin password"); },
         false},
        {"another account's logon",
         []
         {
             AccountTokenPtr other;
             LogonAccount(u"Administrator", u"wrong", other);
         },
         false},
        {"a password", [] { SetPassword(u"alice", Password); }, true},
        {"the flags", [] { WriteFlags(u"alice", UF_SCRIPT | UF_DONT_EXPIRE_PASSWD); }, true},
        {"a lock-out",
         [this]
         {
             // The lock-out is waited out here, so that the next round can log on. The token stays
             // stale even though the account is usable again.
             FailLogons(u"alice", Threshold);
             m_store.Advance(LockoutMinutes * 60);
         },
         true},
        {"the operator's password reset", [] { SetAccountPasswordByName(u"alice", Password); },
         true},
        {"deletion", [] { NetUserDel(nullptr, u"alice"); }, true},
    };
    for (const CCase& c : cases)
    {
        AccountTokenPtr token;
        // Lets a row follow one that deleted alice.
        if (ReadState(u"alice").status != NERR_Success)
        {
            ASSERT_EQ(AddUser(u"alice", &Password), NERR_Success);
        }
        // Each row needs a fresh token, since the change before it may have made the last one
        // stale.
        ASSERT_EQ(LogonAccount(u"alice", Password, token), NERR_Success) << c.what;
        EXPECT_TRUE(IsTokenCurrent(*token)) << c.what;
        c.change();
        EXPECT_EQ(IsTokenCurrent(*token), !c.stale) << c.what;
    }
}

TEST_F(CLogonTest, TheOperatorSetsPasswordsByName)
{
    FailLogons(u"alice", Threshold);
    // Setting the password also lifts the lock-out: the logon below succeeds without the clock
    // moving.
    EXPECT_EQ(SetAccountPasswordByName(u"alice", u"operator chose"), NERR_Success);
    EXPECT_EQ(Logon(u"alice", u"operator chose"), NERR_Success);
    EXPECT_EQ(SetAccountPasswordByName(u"alice", u"short"), NERR_PasswordTooShort);
    // The password is long enough, so the unknown name is what gets refused.
    EXPECT_EQ(SetAccountPasswordByName(u"nobody", u"long enough pw"), NERR_UserNotFound);

    // Also without any identity on the thread: it is the operator's tool.
    m_scope.reset();
    EXPECT_EQ(SetAccountPasswordByName(u"ALICE", u"second choice"), NERR_Success);
    EXPECT_EQ(Logon(u"alice", u"second choice"), NERR_Success);
}

TEST_F(CLogonTest, AChangeByAnotherProcessReachesCachedTokens)
{
    AccountTokenPtr token;
    ASSERT_EQ(LogonAccount(u"alice", Password, token), NERR_Success);
    // A second backend on the same file stands for `varnholt passwd`.
    std::unique_ptr<IAccountBackend> other = OpenSamBackend(m_store.Path(), m_store.Settings());
    ASSERT_EQ(other->SetPasswordByName(u"alice", CSecret(u"from elsewhere")), NERR_Success);
    // The running backend has not been told of the write; it has to notice it through the shared
    // file.
    EXPECT_FALSE(IsTokenCurrent(*token));
    EXPECT_EQ(Logon(u"alice", u"from elsewhere"), NERR_Success);
}

TEST_F(CLogonTest, ConcurrentLogonsAreAllAnsweredAndCounted)
{
    constexpr int Threads = 8;
    constexpr int Rounds = 15;
    for (int t = 0; t < Threads; ++t)
    {
        // Copying char by char into UTF-16 is right here because the names are plain ASCII.
        std::string name = "worker" + std::to_string(t);
        ASSERT_EQ(AddUser(std::u16string(name.begin(), name.end()), &Password), NERR_Success);
    }
    // No lock-out here: every bad password must be counted.
    ASSERT_EQ(SetAccountPasswordByName(u"alice", Password), NERR_Success);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
    {
        // The index is captured by value, because the loop changes it while the threads run. The
        // counter is captured by reference and outlives them, as they are joined below.
        threads.emplace_back(
            [t, &failures]
            {
                std::string text = "worker" + std::to_string(t);
                std::u16string name(text.begin(), text.end());
                for (int i = 0; i < Rounds; ++i)
                {
                    AccountTokenPtr token;
                    if (LogonAccount(name, Password, token) != NERR_Success)
                        ++failures;
                    // All threads fail on the same account, so their updates of one count collide.
                    // The built-in Administrator is used because it does not get locked out at 3.
                    if (LogonAccount(u"Administrator", WrongPassword, token) != ERROR_LOGON_FAILURE)
                        ++failures;
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // 8 * 15 = 120 wrong passwords. A lost update would leave a smaller number.
    EXPECT_EQ(ReadState(u"Administrator").badPwCount, static_cast<DWORD>(Threads * Rounds));
    for (int t = 0; t < Threads; ++t)
    {
        std::string name = "worker" + std::to_string(t);
        EXPECT_EQ(ReadState(std::u16string(name.begin(), name.end())).numLogons,
                  static_cast<DWORD>(Rounds));
    }
}
} // namespace

namespace
{
TEST(PasswordPolicyTest, TheMinimumLengthIsTheStoresSettingAndVeryLongOnesAreRefused)
{
    CSamSettings settings = CSamTestStore::FastSettings();
    settings.policy.minPasswordLength = 12;
    CSamTestStore store(settings);
    CImpersonationScope scope(store.LogonAdmin());
    ASSERT_EQ(AddUser(u"bob"), NERR_Success);
    struct CCase
    {
        std::u16string password;
        NET_API_STATUS expected;
    };
    // Both limits from both sides: 11 and 12 characters around the configured minimum, 256 and 257
    // around the maximum. Too long has a status of its own.
    const CCase cases[] = {
        {std::u16string(11, u'a'), NERR_PasswordTooShort},
        {std::u16string(12, u'a'), NERR_Success},
        {std::u16string(256, u'a'), NERR_Success},
        {std::u16string(257, u'a'), NERR_BadPassword},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(SetPassword(u"bob", c.password), c.expected) << c.password.size();
    AccountTokenPtr token;
    // The refused 257 characters came last and left the password of 256 in place.
    EXPECT_EQ(LogonAccount(u"bob", std::u16string(256, u'a'), token), NERR_Success);
}
} // namespace

// A read shows a lock-out only while it lasts: the store tells how long its
// reads stay as they are without a commit, the first lock-out's end.
TEST_F(CLogonTest, ReadsStayUntilTheFirstLockoutEnds)
{
    const auto stays = [] { return CurrentAccountBackend()->ReadsStayFor().count(); };
    // The answer when no lock-out is running.
    constexpr std::int64_t kDay = 24 * 3600;
    // One second less than is left: the store's clock counts whole seconds.
    const std::int64_t lockout = LockoutMinutes * 60;
    ASSERT_EQ(AddUser(u"bob", &Password), NERR_Success);
    FailLogons(u"Administrator", Threshold); // never locked out
    EXPECT_EQ(stays(), kDay);
    FailLogons(u"alice", Threshold);
    EXPECT_EQ(stays(), lockout - 1);
    m_store.Advance(100);
    // Bob's lock-out starts at second 100 and ends at 700. Alice's still ends first, at 600, so
    // the answer is 600 - 100 - 1 = 499.
    FailLogons(u"bob", Threshold);
    EXPECT_EQ(stays(), lockout - 100 - 1);
    m_store.Advance(lockout - 100);
    EXPECT_EQ(stays(), 100 - 1) << "alice's lock-out is over, bob's lasts";
    // At second 699 one second of bob's lock-out is left, and one less than that is 0. At 700 no
    // lock-out remains.
    m_store.Advance(99);
    EXPECT_EQ(stays(), 0);
    m_store.Advance(1);
    EXPECT_EQ(stays(), kDay);
}
