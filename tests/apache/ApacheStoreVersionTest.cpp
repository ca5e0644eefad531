// Apache does not start on a database that a newer version left: the
// parent refuses it before any child, and says why in the error log.
#include "tests/apache/ApacheServer.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sstream>
#include <stdlib.h>
#include <unistd.h>

namespace varnholt::apache::test
{
namespace
{

// A database of schema version 1 (the test's fixture), marked as one of a
// version this program does not know.
bool MakeNewerDatabase(const std::string& path)
{
    std::ifstream file(std::string(VARNHOLT_SOURCE_DIR) + "/tests/sam/schemas/version-1.sql");
    std::ostringstream sql;
    sql << file.rdbuf() << "UPDATE meta SET value = 1000 WHERE key = 'schema_version';";
    sqlite3* db = nullptr;
    bool made = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                nullptr) == SQLITE_OK &&
                sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return made;
}

TEST(ApacheStoreVersion, ANewerVersionsDatabaseStopsTheStart)
{
    char folder[] = "/tmp/varnholt-newer-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/accounts.db";
    ASSERT_TRUE(MakeNewerDatabase(path));
    CApacheOptions options;
    options.extension = VARNHOLT_MODULE;
    // The later VarnholtStore is the one that counts.
    options.extraConfig = "VarnholtStore " + path + "\n";
    {
        CApacheServer server(options);
        EXPECT_FALSE(server.Started());
        EXPECT_NE(server.Problem().find("left by a newer version of Varnholt (schema version 1000"),
                  std::string::npos)
            << server.Problem();
    }
    std::remove(path.c_str());
    ::rmdir(folder);
}

} // namespace
} // namespace varnholt::apache::test
