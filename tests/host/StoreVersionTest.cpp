// A database that a newer version of the program left is refused by every
// front door of this one, in words that say so, and left as it was.
#include "tests/host/ServerProcess.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace varnholt::host::test
{
namespace
{

int Execute(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (result == SQLITE_OK)
        result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return result;
}

TEST(HostStoreVersion, ANewerVersionsDatabaseIsRefusedByEveryCommand)
{
    std::string store;
    {
        CServerProcess server({});
        ASSERT_TRUE(server.Started()) << server.FirstLine();
        store = TemporaryPath("newer.db");
        // A copy that outlives the server's own database.
        ASSERT_EQ(RunProgram({"backup", store, "--store", server.StorePath()}, 15000).status, 0);
    }
    ASSERT_EQ(Execute(store, "UPDATE meta SET value = value + 1 WHERE key = 'schema_version'"),
              SQLITE_OK);
    const std::vector<std::string> commands[] = {
        {"serve", "--listen", "127.0.0.1:0", "--module", VARNHOLT_TEST_MODULE, "--store", store},
        {"policy", "show", "--store", store},
        {"backup", store + ".copy", "--store", store},
    };
    for (const auto& command : commands)
    {
        SCOPED_TRACE(command[0]);
        const CExit exit = RunProgram(command, 15000, "New-Password-1\n");
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.status, 1) << exit.out;
        EXPECT_NE(exit.err.find("left by a newer version of Varnholt"), std::string::npos)
            << exit.err;
        EXPECT_EQ(exit.out.find("serving"), std::string::npos) << exit.out;
    }
    RemoveStore(store);
}

} // namespace
} // namespace varnholt::host::test
