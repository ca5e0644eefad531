// A database that an earlier version wrote, from the SQL of that version's
// own schema (tests/sam/schemas), is brought up to this version when it is
// opened, with every account as it was; one that a newer version left is
// not opened and not touched.
#include "platform/netapi/Backend.h"
#include "platform/sam/SamSchema.h"
#include "tests/sam/AccountCalls.h"
#include "tests/sam/RawDatabase.h"
#include "tests/sam/SamTestStore.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sstream>
#include <stdlib.h>

namespace
{

std::string ReadSchemaFile(const std::string& name)
{
    std::ifstream file(std::string(VARNHOLT_SOURCE_DIR) + "/tests/sam/schemas/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

NET_API_STATUS Logon(const std::u16string& name, const std::u16string& password,
                     AccountTokenPtr* kept = nullptr)
{
    AccountTokenPtr token;
    const NET_API_STATUS status = LogonAccount(name, password, token);
    if (kept)
        *kept = token;
    return status;
}

struct CEarlierVersion
{
    const char* file;
    std::int64_t version;
};

void PrintTo(const CEarlierVersion& earlier, std::ostream* out)
{
    *out << earlier.file;
}

// A new database file made from sql, as sqlite3 FILE < sql would make it.
int MakeDatabase(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    int result =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result == SQLITE_OK)
        result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return result;
}

class CSchemaUpgradeTest : public ::testing::TestWithParam<CEarlierVersion>
{
protected:
    void SetUp() override
    {
        SetAccountBackend(nullptr);
        const std::string sql = ReadSchemaFile(GetParam().file);
        ASSERT_FALSE(sql.empty()) << GetParam().file;
        char folder[] = "/tmp/varnholt-upgrade-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_folder = folder;
        m_path = m_folder + "/accounts.db";
        ASSERT_EQ(MakeDatabase(m_path, sql), SQLITE_OK);
        ASSERT_EQ(Version(), GetParam().version);
    }
    void TearDown() override
    {
        SetAccountBackend(nullptr);
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }
    std::int64_t Version() const
    {
        return QueryIntOnFile(m_path, "SELECT value FROM meta WHERE key = 'schema_version'");
    }

    std::string m_folder;
    std::string m_path;
};

TEST_P(CSchemaUpgradeTest, OpeningBringsItUpWithEveryAccountAsItWas)
{
    CSamSettings settings = CSamTestStore::FastSettings();
    settings.policy = {11, 3, 20};
    SetAccountBackend(OpenSamBackend(m_path, settings));
    EXPECT_EQ(Version(), kSchemaVersion);
    EXPECT_EQ(ReadSamPolicy(m_path, CSamTestStore::FastSettings()), (CSamPolicy{11, 3, 20}));

    // The passwords, the "must change" marker and the rights are kept.
    AccountTokenPtr admin;
    AccountTokenPtr alice;
    EXPECT_EQ(Logon(u"Administrator", u"Admin-Pass-1", &admin), NERR_Success);
    EXPECT_EQ(Logon(u"alice", u"Alice-Pass-1", &alice), NERR_Success);
    EXPECT_EQ(Logon(u"bob", u"Bob-Pass-12"), ERROR_PASSWORD_MUST_CHANGE);
    EXPECT_EQ(Logon(u"alice", u"Bob-Pass-12"), ERROR_LOGON_FAILURE);
    ASSERT_TRUE(alice);
    EXPECT_TRUE(alice->IsAdministrator());

    CImpersonationScope scope(alice);
    LPBYTE buffer = nullptr;
    ASSERT_EQ(NetUserGetInfo(nullptr, u"alice", 3, &buffer), NERR_Success);
    const auto* record = reinterpret_cast<const USER_INFO_3*>(buffer);
    EXPECT_EQ(std::u16string(record->usri3_full_name), u"Alice Example");
    EXPECT_EQ(std::u16string(record->usri3_comment), u"Keeps the books");
    EXPECT_EQ(std::u16string(record->usri3_home_dir), u"/home/alice");
    EXPECT_EQ(record->usri3_num_logons, 4u); // 3 before, and this one
    EXPECT_EQ(record->usri3_user_id, 1000u);
    NetApiBufferFree(buffer);
    EXPECT_EQ(ReadState(u"bob").passwordExpired, 1u);

    // The next account takes the next id, and the policy holds at once.
    const std::u16string shortPassword = u"ten chars!";
    EXPECT_EQ(AddUser(u"carol", &shortPassword), NERR_PasswordTooShort);
    ASSERT_EQ(AddUser(u"carol"), NERR_Success);
    EXPECT_EQ(QueryIntOnFile(m_path, "SELECT rid FROM principals WHERE name = 'carol'"), 1002);
    EXPECT_EQ(QueryIntOnFile(m_path, "SELECT count(*) FROM principals WHERE kind = 0"), 5);
}

// A newer version's file is refused in words that say so, whichever way it
// is opened, and stays byte for byte as it was.
TEST_P(CSchemaUpgradeTest, ANewerVersionsFileIsRefusedAndLeftAlone)
{
    const std::string newer = std::to_string(kSchemaVersion + 1);
    ASSERT_EQ(ExecuteOnFile(m_path, "UPDATE meta SET value = " + newer +
                                        " WHERE key = 'schema_version'; "
                                        "CREATE TABLE from_the_future(x)"),
              SQLITE_OK);
    const std::string before = RowsOnFile(m_path, "SELECT * FROM sqlite_master") +
                               RowsOnFile(m_path, "SELECT * FROM meta");
    try
    {
        OpenSamBackend(m_path, CSamTestStore::FastSettings());
        ADD_FAILURE() << "opened";
    }
    catch (const CSamDatabaseError& error)
    {
        const std::string message = error.what();
        EXPECT_NE(message.find("newer version"), std::string::npos) << message;
        EXPECT_NE(message.find("schema version " + newer), std::string::npos) << message;
    }
    EXPECT_THROW(ReadSamPolicy(m_path, CSamTestStore::FastSettings()), CSamDatabaseError);
    EXPECT_EQ(RowsOnFile(m_path, "SELECT * FROM sqlite_master") +
                  RowsOnFile(m_path, "SELECT * FROM meta"),
              before);
}

// Every earlier version has its schema here; a new version adds a row.
INSTANTIATE_TEST_SUITE_P(SamSchema, CSchemaUpgradeTest,
                         ::testing::Values(CEarlierVersion{"version-1.sql", 1}),
                         [](const ::testing::TestParamInfo<CEarlierVersion>& info)
                         { return "Version" + std::to_string(info.param.version); });

// The table of steps reaches this version from every earlier one.
TEST(SamSchema, EveryEarlierVersionHasItsSchemaFile)
{
    for (std::int64_t version = 1; version < kSchemaVersion; ++version)
    {
        EXPECT_FALSE(ReadSchemaFile("version-" + std::to_string(version) + ".sql").empty())
            << version;
    }
}

} // namespace
