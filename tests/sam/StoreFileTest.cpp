// The database file itself: how it is made, opened and what it holds.
#include "platform/netapi/AnsiCodePage.h"
#include "tests/sam/AccountCalls.h"
#include "tests/sam/SamTestStore.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace
{
// Reads one text value straight from the file, behind the store's back.
std::string QueryText(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    std::string value;
    // A failed prepare, no row and a NULL column all give an empty string.
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

unsigned ModeOf(const std::string& path)
{
    struct stat info = {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Drops the file type but keeps the setuid, setgid and sticky bits, so a comparison with 0600
    // covers those too.
    return info.st_mode & 07777;
}

TEST(StoreFileTest, ANewDatabaseIsPrivateWalAndHasAWorkingAdministrator)
{
    CSamTestStore store;
    EXPECT_EQ(ModeOf(store.Path()), 0600u);
    {
        AccountTokenPtr admin = store.LogonAdmin();
        ASSERT_TRUE(admin);
        EXPECT_TRUE(admin->IsAdministrator());
        CImpersonationScope scope(admin);
        // This commit goes through the write-ahead log, so both side files exist for the checks
        // below while the store is still open.
        ASSERT_EQ(SetPassword(u"Administrator", u"a new password"), NERR_Success);
    }
    // The side files of WAL get the mode of the database.
    EXPECT_EQ(ModeOf(store.Path() + "-wal"), 0600u);
    EXPECT_EQ(ModeOf(store.Path() + "-shm"), 0600u);
    EXPECT_EQ(QueryText(store.Path(), "PRAGMA journal_mode"), "wal");

    // Still the password made at creation: the change above does not update the store object's
    // copy.
    const std::u16string& password = store.AdminPassword();
    EXPECT_GE(password.size(), 20u);
    for (char16_t unit : password)
        EXPECT_TRUE(std::isalnum(static_cast<int>(unit))) << static_cast<int>(unit);
}

TEST(StoreFileTest, TwoNewDatabasesGetDifferentAdministratorPasswords)
{
    CSamTestStore first;
    std::u16string firstPassword = first.AdminPassword();
    // Replaces the first store's backend, which does no harm here because only the two saved
    // passwords are compared.
    CSamTestStore second;
    EXPECT_NE(firstPassword, second.AdminPassword());
}

TEST(StoreFileTest, PasswordsAreStoredOnlyAsYescryptHashes)
{
    CSamTestStore store;
    std::string hash = QueryText(store.Path(), "SELECT password_hash FROM users WHERE rid = 500");
    // rfind from position 0 can match only at the very start, which makes this a prefix test for
    // the yescrypt marker.
    EXPECT_EQ(hash.rfind("$y$", 0), 0u) << hash;
    EXPECT_EQ(hash.find(WideToAnsi(store.AdminPassword())), std::string::npos);
    EXPECT_EQ(QueryText(store.Path(), "SELECT count(*) FROM users WHERE password_hash IS NULL"),
              "1"); // the Guest
}

TEST(StoreFileTest, CreatingOverAnExistingFileIsRefusedAndLeavesItAlone)
{
    CSamTestStore store;
    std::string before = QueryText(store.Path(), "SELECT password_hash FROM users WHERE rid = 500");
    // The hash is compared before and after because a throw alone would not show that the file was
    // left as it was.
    EXPECT_THROW(CreateSamDatabase(store.Path(), store.Settings()), CSamDatabaseError);
    EXPECT_EQ(QueryText(store.Path(), "SELECT password_hash FROM users WHERE rid = 500"), before);
}

TEST(StoreFileTest, OpeningWhatIsNoAccountDatabaseFails)
{
    CSamTestStore store;
    const std::string missing = store.Folder() + "/missing.db";
    EXPECT_THROW(OpenSamBackend(missing, store.Settings()), CSamDatabaseError);
    // A mistyped path is not turned into an empty store.
    EXPECT_FALSE(std::filesystem::exists(missing));

    const std::string text = store.Folder() + "/notes.txt";
    std::ofstream(text) << "not a database";
    EXPECT_THROW(OpenSamBackend(text, store.Settings()), CSamDatabaseError);

    // A valid SQLite file with an unrelated table, unlike the text file above, which SQLite itself
    // cannot read. The refusal here has to come from looking at the contents.
    const std::string foreign = store.Folder() + "/foreign.db";
    sqlite3* db = nullptr;
    sqlite3_open(foreign.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_THROW(OpenSamBackend(foreign, store.Settings()), CSamDatabaseError);
}

TEST(StoreFileTest, WritesOutliveTheBackend)
{
    CSamTestStore store;
    {
        // The impersonation ends with this block, before the backend is replaced; the second scope
        // logs on again through the new backend.
        CImpersonationScope scope(store.LogonAdmin());
        ASSERT_EQ(AddUser(u"durable"), NERR_Success);
    }
    // The new backend has only the file to read from, so finding the account shows that it was
    // written there.
    SetAccountBackend(OpenSamBackend(store.Path(), store.Settings()));
    CImpersonationScope scope(store.LogonAdmin());
    EXPECT_EQ(ReadState(u"durable").status, NERR_Success);
    // Ids are never given twice, even after a deletion.
    ASSERT_EQ(NetUserDel(nullptr, u"durable"), NERR_Success);
    ASSERT_EQ(AddUser(u"durable"), NERR_Success);
    // The deleted account had the newest id, so a scheme that takes the highest id in use plus one
    // would hand the same one out again.
    EXPECT_EQ(QueryText(store.Path(), "SELECT rid FROM principals WHERE name = 'durable'"), "1001");
}
} // namespace
