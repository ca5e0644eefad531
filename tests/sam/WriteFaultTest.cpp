// A write that fails half-way leaves the database exactly as it was. The
// failure is real: a trigger, installed on the file as another program
// could, aborts one of the write's later statements.
#include "tests/sam/AccountCalls.h"
#include "tests/sam/RawDatabase.h"
#include "tests/sam/SamTestStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace
{
const std::u16string Password = u"correct horse";

// Everything a save of alice may touch, as stored.
std::string Picture(const std::string& path)
{
    return RowsOnFile(path, "SELECT * FROM principals WHERE name = 'alice'") +
           RowsOnFile(path, "SELECT u.* FROM users u JOIN principals p ON p.rid = u.rid "
                            "WHERE p.name = 'alice'") +
           RowsOnFile(path, "SELECT * FROM meta ORDER BY key");
}

// A save of the detail form: comment, full name, flags and must-change, and
// the lock-out lifted.
NET_API_STATUS SaveAlice()
{
    LPBYTE buffer = nullptr;
    NET_API_STATUS status = NetUserGetInfo(nullptr, u"alice", 3, &buffer);
    if (status != NERR_Success)
        return status;
    USER_INFO_3 user = *reinterpret_cast<USER_INFO_3*>(buffer);
    std::u16string comment = u"new comment";
    std::u16string fullName = u"Alice Changed";
    user.usri3_comment = comment.data();
    user.usri3_full_name = fullName.data();
    user.usri3_flags = UF_SCRIPT | UF_DONT_EXPIRE_PASSWD;
    user.usri3_password_expired = 1;
    status = NetUserSetInfo(nullptr, u"alice", 3, reinterpret_cast<LPBYTE>(&user), nullptr);
    NetApiBufferFree(buffer);
    return status;
}

struct CFaultCase
{
    const char* what;
    // The table whose update fails; the save has written others before.
    const char* table;
};

void PrintTo(const CFaultCase& fault, std::ostream* out)
{
    *out << fault.what;
}

class CWriteFaultTest : public ::testing::TestWithParam<CFaultCase>
{
protected:
    static CSamSettings Policy()
    {
        CSamSettings settings = CSamTestStore::FastSettings();
        settings.policy.lockoutThreshold = 2;
        return settings;
    }

    CSamTestStore m_store{Policy()};
};

TEST_P(CWriteFaultTest, ASaveThatFailsHalfWayChangesNothing)
{
    CImpersonationScope scope(m_store.LogonAdmin());
    ASSERT_EQ(AddUser(u"alice", &Password), NERR_Success);
    // Locked out, so that the save starts by lifting the lock-out.
    AccountTokenPtr token;
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(LogonAccount(u"alice", u"wrong password", token), ERROR_LOGON_FAILURE);
    ASSERT_TRUE(ReadState(u"alice").flags & UF_LOCKOUT);

    const std::string before = Picture(m_store.Path());
    const std::string trigger = std::string("CREATE TRIGGER fault BEFORE UPDATE ON ") +
                                GetParam().table + " BEGIN SELECT RAISE(ABORT, 'injected'); END";
    ASSERT_EQ(ExecuteOnFile(m_store.Path(), trigger), SQLITE_OK);
    EXPECT_EQ(SaveAlice(), NERR_InternalError);
    EXPECT_EQ(Picture(m_store.Path()), before);
    EXPECT_TRUE(ReadState(u"alice").flags & UF_LOCKOUT);

    // Without the fault the same save goes through and changes the rows.
    ASSERT_EQ(ExecuteOnFile(m_store.Path(), "DROP TRIGGER fault"), SQLITE_OK);
    EXPECT_EQ(SaveAlice(), NERR_Success);
    EXPECT_NE(Picture(m_store.Path()), before);
    const CUserState3 saved = ReadState(u"alice");
    EXPECT_EQ(saved.comment, u"new comment");
    EXPECT_FALSE(saved.flags & UF_LOCKOUT);
    EXPECT_EQ(saved.passwordExpired, 1u);
}

// The save writes users (the lift of the lock-out), meta (the change
// counter), principals (the comment) and users again (the fields), in
// that order.
const CFaultCase FaultCases[] = {
    {"PrincipalsAfterTheLockOutAndTheCounter", "principals"},
    {"TheCounterAfterTheLockOut", "meta"},
};

INSTANTIATE_TEST_SUITE_P(Faults, CWriteFaultTest, ::testing::ValuesIn(FaultCases),
                         [](const ::testing::TestParamInfo<CFaultCase>& info)
                         { return info.param.what; });

TEST(WriteFaultTest, ASaveThatFailsAtItsLastStatementChangesNothing)
{
    CSamTestStore store;
    CImpersonationScope scope(store.LogonAdmin());
    ASSERT_EQ(AddUser(u"alice", &Password), NERR_Success);
    const std::string before = Picture(store.Path());
    // Not locked out: the first update of users is the last statement.
    ASSERT_EQ(ExecuteOnFile(store.Path(), "CREATE TRIGGER fault BEFORE UPDATE ON users "
                                          "BEGIN SELECT RAISE(ABORT, 'injected'); END"),
              SQLITE_OK);
    EXPECT_EQ(SaveAlice(), NERR_InternalError);
    EXPECT_EQ(Picture(store.Path()), before);
}
} // namespace
