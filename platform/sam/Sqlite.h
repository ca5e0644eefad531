// Owners for the SQLite handles the store uses: a connection with its cache
// of prepared statements, one use of a statement, and a transaction. SQLite
// failures become CSqliteError here; the backend turns them into NT codes at
// its edge.
#pragma once

#include <cstdint>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CSqliteError : public std::runtime_error
{
public:
    CSqliteError(int code, const std::string& what) : std::runtime_error(what), m_code(code) {}
    int Code() const { return m_code; }

private:
    int m_code;
};

// One sqlite3 connection. Used by one thread at a time (the pool hands it
// out), so it is opened without SQLite's own mutex.
class CConnection
{
public:
    // flags: SQLITE_OPEN_READWRITE, plus SQLITE_OPEN_CREATE only when a new
    // database is made. Throws CSqliteError.
    CConnection(const std::string& path, int flags, int busyTimeoutMs);
    ~CConnection();
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    // Runs SQL text without parameters (pragmas, schema, transaction control).
    void Execute(const char* sql);
    // The prepared statement for a SQL literal, prepared once per connection.
    // Keyed by the literal's address: pass string literals only.
    sqlite3_stmt* Prepared(const char* sql);
    [[noreturn]] void Fail(int code, const char* during);
    sqlite3* Handle() { return m_db; }

private:
    sqlite3* m_db = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> m_statements;
};

// One run of a prepared statement: bind, step, read columns. Resets the
// statement and clears its bindings when it goes out of scope, so a cached
// statement never keeps a read transaction or a bound value alive.
class CQuery
{
public:
    CQuery(CConnection& connection, const char* sql);
    ~CQuery();
    CQuery(const CQuery&) = delete;
    CQuery& operator=(const CQuery&) = delete;

    CQuery& Bind(int index, std::int64_t value);
    CQuery& Bind(int index, std::u16string_view text);
    CQuery& Bind(int index, std::string_view text);
    CQuery& BindBlob(int index, const void* data, std::size_t size);
    CQuery& BindNull(int index);

    // Advances to the next row; false when there is none.
    bool Step();
    // Steps a statement that returns no rows.
    void Run();

    bool IsNull(int column);
    std::int64_t Int(int column);
    std::u16string Text16(int column);
    std::string Text(int column);
    std::vector<unsigned char> Blob(int column);

private:
    void Check(int code, const char* during);

    CConnection& m_connection;
    sqlite3_stmt* m_statement;
};

// One transaction. Writes open it IMMEDIATE, which takes the write lock at
// once (waiting up to the busy timeout) so that the transaction can never
// fail later for lack of the lock; reads open it DEFERRED and see one
// snapshot. Rolls back unless Commit was called.
class CTransaction
{
public:
    enum class EKind
    {
        Read,
        Write,
    };
    CTransaction(CConnection& connection, EKind kind);
    ~CTransaction();
    CTransaction(const CTransaction&) = delete;
    CTransaction& operator=(const CTransaction&) = delete;

    void Commit();

private:
    CConnection& m_connection;
    bool m_open;
};
