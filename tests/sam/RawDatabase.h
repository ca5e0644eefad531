// The database file as another program (sqlite3, an operator's hand edit)
// sees it: SQL run straight on the file, behind the store's back.
#pragma once

#include <cstdint>
#include <string>

// Runs sql on the file; returns SQLite's result code (SQLITE_OK on success).
int ExecuteOnFile(const std::string& path, const std::string& sql);

// The first column of the first row of sql as a number; fails the test when
// there is no row.
std::int64_t QueryIntOnFile(const std::string& path, const std::string& sql);

// Every row of sql, each column quoted as SQL would quote it, one row a
// line: a picture of the rows to compare before and after.
std::string RowsOnFile(const std::string& path, const std::string& sql);

// Turns a database of this version into one as the version before made it:
// no policy table, schema version 1.
void MakeVersionOne(const std::string& path);
