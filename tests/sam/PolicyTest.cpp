// The policy that the database keeps for every process that opens it: how a
// new database gets it, how an older one is brought up to it, and that a
// change by one process holds for the others at once.
#include "platform/netapi/Backend.h"
#include "tests/sam/AccountCalls.h"
#include "tests/sam/RawDatabase.h"
#include "tests/sam/SamTestStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace
{
const std::u16string Password = u"correct horse";
const std::u16string WrongPassword = u"battery staple";

// The values of a CSamPolicy stand in the order minimum password length, lock-out threshold,
// lock-out minutes: {12, 2, 5} asks for 12 characters and locks for 5 minutes after 2 wrong
// passwords.
CSamSettings WithPolicy(CSamPolicy policy)
{
    CSamSettings settings = CSamTestStore::FastSettings();
    settings.policy = policy;
    return settings;
}

NET_API_STATUS Logon(const std::u16string& name, const std::u16string& password)
{
    AccountTokenPtr token;
    return LogonAccount(name, password, token);
}

// The stored policy asks for 10 characters and has the lock-out off. The tests open or change the
// same file with other values to see which ones hold.
class CPolicyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_scope = std::make_unique<CImpersonationScope>(m_store.LogonAdmin());
        ASSERT_EQ(AddUser(u"alice", &Password), NERR_Success);
    }

    CSamTestStore m_store{WithPolicy({10, 0, 30})};
    std::unique_ptr<CImpersonationScope> m_scope;
};

TEST(PolicyDefaultsTest, LockOutIsOffUnlessTheOperatorTurnsItOn)
{
    CSamTestStore store;
    EXPECT_EQ(ReadSamPolicy(store.Path(), store.Settings()), (CSamPolicy{8, 0, 30}));
    CImpersonationScope scope(store.LogonAdmin());
    ASSERT_EQ(AddUser(u"alice", &Password), NERR_Success);
    // A threshold of 0 switches off the locking but not the counting: all 50 wrong passwords show
    // in badPwCount.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(Logon(u"alice", WrongPassword), ERROR_LOGON_FAILURE) << i;
    EXPECT_FALSE(ReadState(u"alice").flags & UF_LOCKOUT);
    EXPECT_EQ(ReadState(u"alice").badPwCount, 50u);
    EXPECT_EQ(Logon(u"alice", Password), NERR_Success);
}

TEST_F(CPolicyTest, ABackendOpenedWithAnotherPolicyFollowsTheStoredOne)
{
    // What `varnholt passwd --min-password-length 4 --lockout-threshold 2`
    // brings to a database that already has its policy.
    std::unique_ptr<IAccountBackend> other = OpenSamBackend(m_store.Path(), WithPolicy({4, 2, 5}));
    // Six characters would satisfy the 4 this backend was opened with, but not the stored 10. The
    // next password has exactly 10.
    EXPECT_EQ(other->SetPasswordByName(u"alice", CSecret(u"six ch")), NERR_PasswordTooShort);
    EXPECT_EQ(other->SetPasswordByName(u"alice", CSecret(u"ten chars!")), NERR_Success);
    CLogonResult result;
    // Twice the threshold of 2 that this backend was given. The stored 0 applies, so the right
    // password still logs on.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(other->Logon(u"alice", CSecret(WrongPassword), result), ERROR_LOGON_FAILURE);
    EXPECT_EQ(other->Logon(u"alice", CSecret(u"ten chars!"), result), NERR_Success);
    EXPECT_EQ(ReadSamPolicy(m_store.Path(), WithPolicy({4, 2, 5})), (CSamPolicy{10, 0, 30}));
}

TEST_F(CPolicyTest, AChangeByAnotherProcessHoldsAtOnce)
{
    EXPECT_EQ(SetPassword(u"alice", u"ten chars!"), NERR_Success);
    // The running backend is not told; it reads the policy per operation.
    WriteSamPolicy(m_store.Path(), m_store.Settings(), {12, 2, 5});
    // Eleven characters were enough under the old minimum of 10 and are one short of the new 12.
    EXPECT_EQ(SetPassword(u"alice", u"eleven char"), NERR_PasswordTooShort);
    EXPECT_EQ(SetPassword(u"alice", u"twelve chars"), NERR_Success);
    EXPECT_EQ(Logon(u"alice", WrongPassword), ERROR_LOGON_FAILURE);
    // The second wrong password reaches the new threshold of 2, so the right one is refused until
    // the new 5 minutes have passed.
    EXPECT_EQ(Logon(u"alice", WrongPassword), ERROR_LOGON_FAILURE);
    EXPECT_EQ(Logon(u"alice", u"twelve chars"), ERROR_ACCOUNT_LOCKED_OUT);
    m_store.Advance(5 * 60);
    EXPECT_EQ(Logon(u"alice", u"twelve chars"), NERR_Success);

    WriteSamPolicy(m_store.Path(), m_store.Settings(), {1, 0, 5});
    EXPECT_EQ(SetPassword(u"alice", u"x"), NERR_Success);
}

TEST_F(CPolicyTest, TheDatabaseKeepsEveryValueInItsRange)
{
    struct CCase
    {
        const char* column;
        int value;
        bool accepted;
    };
    // Each range is tried at its edges and one step outside: 1 to 14 characters, a threshold of 0
    // to 1000, 1 to 1440 minutes.
    const CCase cases[] = {
        {"min_password_length", 0, false},  {"min_password_length", 1, true},
        {"min_password_length", 14, true},  {"min_password_length", 15, false},
        {"lockout_threshold", 0, true},     {"lockout_threshold", 1000, true},
        {"lockout_threshold", 1001, false}, {"lockout_threshold", -1, false},
        {"lockout_minutes", 0, false},      {"lockout_minutes", 1, true},
        {"lockout_minutes", 1440, true},    {"lockout_minutes", 1441, false},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.value));
        // Plain SQL on the file goes round WriteSamPolicy, so a refusal comes from the database
        // itself and holds for any program that writes to it.
        const std::string update =
            std::string("UPDATE policy SET ") + c.column + " = " + std::to_string(c.value);
        EXPECT_EQ(ExecuteOnFile(m_store.Path(), update) == SQLITE_OK, c.accepted);
        // Restores the row after each case, so that an accepted value does not carry over into the
        // next one or into the final read.
        ASSERT_EQ(ExecuteOnFile(m_store.Path(), "UPDATE policy SET min_password_length = 10, "
                                                "lockout_threshold = 0, lockout_minutes = 30"),
                  SQLITE_OK);
    }
    EXPECT_EQ(ExecuteOnFile(m_store.Path(), "INSERT INTO policy VALUES (2, 8, 0, 30)") == SQLITE_OK,
              false);
    // Through the API the same limits show up as an exception, and the read below confirms that
    // the failed writes changed nothing.
    EXPECT_THROW(WriteSamPolicy(m_store.Path(), m_store.Settings(), {15, 0, 30}),
                 CSamDatabaseError);
    EXPECT_THROW(WriteSamPolicy(m_store.Path(), m_store.Settings(), {0, 0, 30}), CSamDatabaseError);
    EXPECT_EQ(ReadSamPolicy(m_store.Path(), m_store.Settings()), (CSamPolicy{10, 0, 30}));
}

TEST_F(CPolicyTest, AnOlderDatabaseTakesThePolicyOfItsFirstOpener)
{
    // Drops the running backend before the file is changed underneath it.
    SetAccountBackend(nullptr);
    MakeVersionOne(m_store.Path());
    // Makes sure that the policy table is really gone; otherwise the open below would have nothing
    // to add.
    ASSERT_EQ(QueryIntOnFile(m_store.Path(), "SELECT count(*) FROM sqlite_master "
                                             "WHERE name = 'policy'"),
              0);

    SetAccountBackend(OpenSamBackend(m_store.Path(), WithPolicy({11, 3, 20})));
    EXPECT_EQ(QueryIntOnFile(m_store.Path(), "SELECT value FROM meta WHERE key = 'schema_version'"),
              2);
    // The settings passed here differ from the stored values on purpose: the result must come from
    // the file.
    EXPECT_EQ(ReadSamPolicy(m_store.Path(), WithPolicy({9, 0, 30})), (CSamPolicy{11, 3, 20}));
    // The accounts are as they were, and follow the policy at once.
    EXPECT_EQ(Logon(u"alice", Password), NERR_Success);
    CImpersonationScope scope(m_store.LogonAdmin());
    // Ten characters, one below the minimum of 11 that the upgrade stored.
    EXPECT_EQ(SetPassword(u"alice", u"ten chars!"), NERR_PasswordTooShort);

    // The next opener with other options changes nothing.
    SetAccountBackend(OpenSamBackend(m_store.Path(), WithPolicy({9, 0, 30})));
    EXPECT_EQ(ReadSamPolicy(m_store.Path(), m_store.Settings()), (CSamPolicy{11, 3, 20}));
}

TEST_F(CPolicyTest, OpenersRacingOnAnOlderDatabaseLeaveOnePolicy)
{
    SetAccountBackend(nullptr);
    // Which opener wins depends on timing, so the race is run several times, each time from an old
    // database.
    for (int round = 0; round < 10; ++round)
    {
        MakeVersionOne(m_store.Path());
        constexpr unsigned Openers = 4;
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (unsigned t = 0; t < Openers; ++t)
        {
            threads.emplace_back(
                [&, t]
                {
                    try
                    {
                        // All three values derive from t, so each opener's policy can be
                        // recognised: opener 2 brings {3, 2, 12}.
                        OpenSamBackend(m_store.Path(), WithPolicy({1 + t, t, 10 + t}));
                    }
                    catch (const std::exception&)
                    {
                        // An exception that left the thread function would end the whole test
                        // program, so it is counted instead.
                        ++failures;
                    }
                });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(failures.load(), 0);
        const CSamPolicy stored = ReadSamPolicy(m_store.Path(), m_store.Settings());
        // The threshold tells which opener won, and the other two values must belong to the same
        // one. A mixture such as {1, 2, 12} fails, and so do the fixture's own {10, 0, 30}.
        EXPECT_LT(stored.lockoutThreshold, Openers);
        EXPECT_EQ(stored, (CSamPolicy{1 + stored.lockoutThreshold, stored.lockoutThreshold,
                                      10 + stored.lockoutThreshold}));
    }
}

TEST_F(CPolicyTest, ADatabaseOfANewerVersionIsRefused)
{
    // One above the schema version 2 that an upgrade writes.
    ASSERT_EQ(ExecuteOnFile(m_store.Path(), "UPDATE meta SET value = 3 "
                                            "WHERE key = 'schema_version'"),
              SQLITE_OK);
    EXPECT_THROW(OpenSamBackend(m_store.Path(), m_store.Settings()), CSamDatabaseError);
    // Reading only the policy is refused as well, not just opening a backend.
    EXPECT_THROW(ReadSamPolicy(m_store.Path(), m_store.Settings()), CSamDatabaseError);
}
} // namespace
