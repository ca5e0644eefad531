// `varnholt backup`: the real program copies the database of a running
// server, and a second server serves the copy.
#include "tests/host/HttpClient.h"
#include "tests/host/ServerProcess.h"
#include "tests/host/StoreAccess.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnholt::host::test
{
namespace
{

constexpr int kExitTimeoutMs = 30000;
constexpr int kAccounts = 12;

std::string AccountName(int i)
{
    return "backup" + std::to_string(i);
}

std::string AccountPassword(int i)
{
    return "Pw-of-" + std::to_string(i) + "-x";
}

bool Exists(const std::string& path)
{
    struct stat info
    {
    };
    return lstat(path.c_str(), &info) == 0;
}

void CopyFile(const std::string& from, const std::string& to)
{
    std::ofstream(to, std::ios::binary) << ReadWholeFile(from);
}

// The accounts of the users table in the database file alone, as a plain
// copy of it without its write-ahead log holds them.
long long UserRows(const std::string& path)
{
    sqlite3* db = nullptr;
    long long rows = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM users", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// The accounts a running server (and this process) just added are still in
// the write-ahead log: a plain copy of the file misses them, the backup has
// each of them, with its password, and a second server logs them on.
TEST(Backup, ACopyOfARunningServersDatabaseHasEveryAccount)
{
    CServerProcess server({});
    ASSERT_TRUE(server.Started());
    std::string snapshot;
    const std::string destination = TemporaryPath("copy.db");
    const std::string plainCopy = TemporaryPath("plain.db");
    {
        CStoreAccess store(server.StorePath(), server.AdminPassword());
        for (int i = 0; i < kAccounts; ++i)
            ASSERT_EQ(store.AddUser(AccountName(i), AccountPassword(i), i % 3 == 0), NERR_Success);
        snapshot = store.Snapshot();

        CopyFile(server.StorePath(), plainCopy);
        EXPECT_LT(UserRows(plainCopy), kAccounts) << "the accounts are no longer only in the log";

        const CExit exit =
            RunProgram({"backup", destination, "--store", server.StorePath()}, kExitTimeoutMs);
        ASSERT_TRUE(exit.exited);
        ASSERT_EQ(exit.status, 0) << exit.err;
        EXPECT_NE(exit.err.find("copied"), std::string::npos) << exit.err;
        EXPECT_EQ(exit.out, "");
    }
    RemoveStore(plainCopy);

    struct stat info
    {
    };
    ASSERT_EQ(stat(destination.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_FALSE(Exists(destination + "-wal"));
    EXPECT_FALSE(Exists(destination + "-journal"));

    // The original server still serves; the second one serves the copy.
    EXPECT_EQ(
        Request(server.Port(), "GET", "/varnholt?echo", "", {server.AdminAuthorization()}).status,
        200);
    {
        CServerProcess second({"--store", destination});
        ASSERT_TRUE(second.Started()) << second.FirstLine();
        EXPECT_EQ(Request(second.Port(), "GET", "/varnholt?echo", "", {server.AdminAuthorization()})
                      .status,
                  200);
        for (int i = 0; i < kAccounts; ++i)
        {
            SCOPED_TRACE(AccountName(i));
            const CReply reply = Request(second.Port(), "GET", "/varnholt?echo", "",
                                         {BasicAuthorization(AccountName(i), AccountPassword(i))});
            EXPECT_EQ(reply.status, 200);
        }
        EXPECT_EQ(Request(second.Port(), "GET", "/varnholt?echo", "",
                          {BasicAuthorization(AccountName(0), "wrong-password")})
                      .status,
                  401);
    }
    CStoreAccess copy(destination, server.AdminPassword());
    EXPECT_EQ(copy.Snapshot(), snapshot);
    RemoveStore(destination);
}

// What a backup refuses, and that it then leaves nothing behind.
TEST(Backup, RefusesWithoutLeavingAFile)
{
    CServerProcess server({});
    ASSERT_TRUE(server.Started());
    const std::string taken = TemporaryPath("taken.db");
    std::ofstream(taken) << "keep me";
    const std::string dangling = TemporaryPath("dangling.db");
    const std::string linkTarget = TemporaryPath("link-target.db");
    ASSERT_EQ(symlink(linkTarget.c_str(), dangling.c_str()), 0);
    const std::string notADatabase = TemporaryPath("not-a-database.db");
    std::ofstream(notADatabase) << "this is text, not a database";
    const std::string fresh = TemporaryPath("fresh.db");

    struct
    {
        const char* what;
        std::string store;
        std::string destination;
        const char* message;
        std::string mustNotAppear; // "" when the destination was there before
    } const cases[] = {
        {"an existing file", server.StorePath(), taken, "exists already", ""},
        {"a link to nowhere", server.StorePath(), dangling, "exists already", linkTarget},
        {"a folder that is not there", server.StorePath(), fresh + ".d/copy.db", "No such file",
         fresh + ".d/copy.db"},
        {"no database", TemporaryPath("missing.db"), fresh, "no account database", fresh},
        {"a file that is no database", notADatabase, fresh, notADatabase.c_str(), fresh},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const CExit exit =
            RunProgram({"backup", c.destination, "--store", c.store}, kExitTimeoutMs);
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.status, 1);
        EXPECT_NE(exit.err.find(c.message), std::string::npos) << exit.err;
        if (!c.mustNotAppear.empty())
        {
            EXPECT_FALSE(Exists(c.mustNotAppear));
            EXPECT_FALSE(Exists(c.mustNotAppear + "-wal"));
        }
    }
    EXPECT_EQ(ReadWholeFile(taken), "keep me");
    for (const std::string& path : {taken, dangling, notADatabase})
        unlink(path.c_str());
}

} // namespace
} // namespace varnholt::host::test
