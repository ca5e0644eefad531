// The store's change mark, which lets a cached logon skip reading its
// account: it must move with every commit to the file, whoever makes it,
// and stay while nothing is written.
#include "platform/sam/StoreWatch.h"

#include "platform/netapi/Backend.h"
#include "platform/sam/SamConnection.h"
#include "tests/sam/AccountCalls.h"
#include "tests/sam/SamTestStore.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace
{

// Asks whichever backend is installed at the time of the call. A mark of 0 means that the backend
// cannot tell whether the file changed.
std::uint64_t MarkNow()
{
    return CurrentAccountBackend()->ChangeMark();
}

TEST(StoreWatchTest, TheMarkMovesWithEveryCommitWhoeverMakesIt)
{
    CSamTestStore store;
    AccountTokenPtr admin = store.LogonAdmin();
    CImpersonationScope scope(admin);
    ASSERT_EQ(AddUser(u"alice"), NERR_Success);
    // The single quotes guard the path in the shell. The UPDATE below goes in double quotes since
    // its SQL holds single ones.
    const std::string sqlite = "sqlite3 '" + store.Path() + "' ";
    struct CCase
    {
        const char* what;
        std::function<void()> act;
        bool moves;
    };
    // The cases run in order on one store and leave their writes behind, so a case is judged only
    // by the marks just before and after it.
    const CCase cases[] = {
        {"nothing", [] {}, false},
        {"reads",
         []
         {
             ReadState(u"alice");
             ReadState(u"nobody");
         },
         false},
        {"a write of the store", [] { SetPassword(u"alice", u"a new password"); }, true},
        {"a write of another backend on the file",
         [&store]
         {
             // The temporary backend lives until the end of this statement and writes over its own
             // connection, not the installed one.
             OpenSamBackend(store.Path(), store.Settings())
                 ->SetPasswordByName(u"alice", CSecret(u"another password"));
         },
         true},
        {"a write of another process",
         [&sqlite] {
             ASSERT_EQ(std::system((sqlite + "\"UPDATE users SET usr_comment = 'x'\"").c_str()), 0);
         },
         true},
        {"a read of another process",
         [&sqlite] {
             ASSERT_EQ(std::system((sqlite + "'SELECT count(*) FROM users' >/dev/null").c_str()),
                       0);
         },
         false},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::uint64_t before = MarkNow();
        // With a mark of 0 the cases that expect no move would pass without showing anything.
        ASSERT_NE(before, 0u);
        c.act();
        EXPECT_EQ(MarkNow() != before, c.moves);
    }
}

TEST(StoreWatchTest, MarksOfTwoBackendsOnOneFileNeverMatch)
{
    CSamTestStore store;
    auto other = OpenSamBackend(store.Path(), store.Settings());
    // If they matched, a logon cached under one backend could pass as current under the other.
    EXPECT_NE(other->ChangeMark(), MarkNow());
}

TEST(StoreWatchTest, WithoutWalTheWatchCannotTellAndLeavesTheFileAlone)
{
    // mkdtemp writes the final name into the string itself, so pattern is the folder's path from
    // here on.
    std::string pattern = "/tmp/varnholt-watch-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const std::string path = pattern + "/rollback.db";
    {
        // A new SQLite file uses a rollback journal unless told otherwise. The block closes this
        // connection before the watch opens its own.
        CConnection made(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
        made.Execute("CREATE TABLE t(x)");
    }
    {
        CStoreWatch watch(OpenSamConnection(path, CSamTestStore::FastSettings()));
        EXPECT_EQ(watch.Mark(), 0u);
    }
    // SQLite makes the -shm file for WAL, so its absence shows that the watch did not switch the
    // file over.
    EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
    std::filesystem::remove_all(pattern);
}

} // namespace
