/*
 * Opens the file afresh for a call, runs the caller's SQL on that connection and closes it on
 * return. CRawFile owns the connection, and the helpers differ only in what they hand back: a
 * result code, one number or a text of the rows. MakeVersionOne goes through ExecuteOnFile.
 */
#include "tests/sam/RawDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace
{
// An open sqlite3 handle, closed at the end of its scope.
class CRawFile
{
public:
    explicit CRawFile(const std::string& path)
    {
        // Without SQLITE_OPEN_CREATE, a wrong path fails the test rather than leaving a new empty
        // file.
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK)
            << path;
        // Waits up to ten seconds for a lock that another connection holds, rather than failing at
        // once as busy.
        sqlite3_busy_timeout(m_db, 10000);
    }
    ~CRawFile() { sqlite3_close(m_db); }
    CRawFile(const CRawFile&) = delete;
    CRawFile& operator=(const CRawFile&) = delete;
    sqlite3* Handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};
} // namespace

int ExecuteOnFile(const std::string& path, const std::string& sql)
{
    const CRawFile file(path);
    return sqlite3_exec(file.Handle(), sql.c_str(), nullptr, nullptr, nullptr);
}

std::int64_t QueryIntOnFile(const std::string& path, const std::string& sql)
{
    const CRawFile file(path);
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = 0;
    EXPECT_EQ(sqlite3_prepare_v2(file.Handle(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sql;
    if (sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    else
        ADD_FAILURE() << "no row: " << sql;
    // Must come before file goes out of scope: sqlite3_close refuses a connection that still has
    // an open statement.
    sqlite3_finalize(statement);
    return value;
}

std::string RowsOnFile(const std::string& path, const std::string& sql)
{
    const CRawFile file(path);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(file.Handle(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sql;
    std::string rows;
    while (sqlite3_step(statement) == SQLITE_ROW)
    {
        for (int column = 0; column < sqlite3_column_count(statement); ++column)
        {
            // A null pointer stands for SQL NULL, so a row of 1 and NULL reads '1'|NULL, distinct
            // from the text 'NULL'.
            const unsigned char* text = sqlite3_column_text(statement, column);
            // Appended piece by piece: GCC 12 at -O3 takes "'" + std::string&&
            // for an overlapping copy (a false -Wrestrict).
            if (text)
                rows.append("'").append(reinterpret_cast<const char*>(text)).append("'");
            else
                rows += "NULL";
            rows += column + 1 < sqlite3_column_count(statement) ? "|" : "\n";
        }
    }
    sqlite3_finalize(statement);
    return rows;
}

void MakeVersionOne(const std::string& path)
{
    // sqlite3_exec stops at the first error, so the version is not lowered when the table cannot
    // be dropped.
    ASSERT_EQ(ExecuteOnFile(path, "DROP TABLE policy; "
                                  "UPDATE meta SET value = 1 WHERE key = 'schema_version'"),
              SQLITE_OK);
}
