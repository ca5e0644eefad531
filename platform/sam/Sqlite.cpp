#include "platform/sam/Sqlite.h"

CConnection::CConnection(const std::string& path, int flags, int busyTimeoutMs)
{
    int code = sqlite3_open_v2(path.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK)
    {
        // sqlite3_open_v2 hands out a handle even when it fails.
        std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw CSqliteError(code, "open: " + message);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
}

CConnection::~CConnection()
{
    for (auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

void CConnection::Execute(const char* sql)
{
    int code = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        Fail(code, sql);
}

sqlite3_stmt* CConnection::Prepared(const char* sql)
{
    auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return found->second;
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK)
        Fail(code, sql);
    try
    {
        m_statements.emplace(sql, statement);
    }
    catch (...)
    {
        sqlite3_finalize(statement);
        throw;
    }
    return statement;
}

void CConnection::Fail(int code, const char* during)
{
    throw CSqliteError(code, std::string(during) + ": " + sqlite3_errmsg(m_db));
}

CQuery::CQuery(CConnection& connection, const char* sql)
    : m_connection(connection), m_statement(connection.Prepared(sql))
{
}

CQuery::~CQuery()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

void CQuery::Check(int code, const char* during)
{
    if (code != SQLITE_OK)
        m_connection.Fail(code, during);
}

CQuery& CQuery::Bind(int index, std::int64_t value)
{
    Check(sqlite3_bind_int64(m_statement, index, value), "bind");
    return *this;
}

CQuery& CQuery::Bind(int index, std::u16string_view text)
{
    // An empty view may have no data pointer; SQLite would bind NULL for it.
    static const char16_t empty[] = u"";
    const void* data = text.empty() ? empty : text.data();
    Check(sqlite3_bind_text16(m_statement, index, data,
                              static_cast<int>(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT),
          "bind");
    return *this;
}

CQuery& CQuery::Bind(int index, std::string_view text)
{
    const char* data = text.empty() ? "" : text.data();
    Check(sqlite3_bind_text(m_statement, index, data, static_cast<int>(text.size()),
                            SQLITE_TRANSIENT),
          "bind");
    return *this;
}

CQuery& CQuery::BindBlob(int index, const void* data, std::size_t size)
{
    Check(sqlite3_bind_blob(m_statement, index, data, static_cast<int>(size), SQLITE_TRANSIENT),
          "bind");
    return *this;
}

CQuery& CQuery::BindNull(int index)
{
    Check(sqlite3_bind_null(m_statement, index), "bind");
    return *this;
}

bool CQuery::Step()
{
    int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    m_connection.Fail(code, sqlite3_sql(m_statement));
}

void CQuery::Run()
{
    while (Step())
    {
    }
}

bool CQuery::IsNull(int column)
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t CQuery::Int(int column)
{
    return sqlite3_column_int64(m_statement, column);
}

std::u16string CQuery::Text16(int column)
{
    // Pointer first, then size: the size call must follow the conversion.
    auto* text = static_cast<const char16_t*>(sqlite3_column_text16(m_statement, column));
    auto bytes = static_cast<std::size_t>(sqlite3_column_bytes16(m_statement, column));
    if (!text)
        return {};
    return std::u16string(text, bytes / sizeof(char16_t));
}

std::string CQuery::Text(int column)
{
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column));
    if (!text)
        return {};
    return std::string(text, bytes);
}

std::vector<unsigned char> CQuery::Blob(int column)
{
    auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(m_statement, column));
    auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column));
    if (!data)
        return {};
    return std::vector<unsigned char>(data, data + bytes);
}

CTransaction::CTransaction(CConnection& connection, EKind kind)
    : m_connection(connection), m_open(false)
{
    m_connection.Execute(kind == EKind::Write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
    m_open = true;
}

CTransaction::~CTransaction()
{
    if (m_open)
        sqlite3_exec(m_connection.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void CTransaction::Commit()
{
    m_connection.Execute("COMMIT");
    m_open = false;
}
