#include "platform/sam/Sqlite.h"

#include <cstdint>
#include <mutex>

namespace
{
// SQLite counts every allocation in process-wide statistics under a global
// mutex, which all the threads of the store then share; the store reads no
// statistic. Only possible before SQLite starts: when something else in the
// process has started it already, the counting stays.
void TurnOffMemoryStatistics()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}
} // namespace

CConnection::CConnection(const std::string& path, int flags, int busyTimeoutMs)
{
    TurnOffMemoryStatistics();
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

namespace
{
// The 16-bit form of text that SQLite holds as UTF-8, decoded as SQLite's
// own sqlite3_column_text16 decodes it (sequences that are too long, code
// points below 0x80, surrogates and U+FFFE/U+FFFF become U+FFFD), but
// without SQLite's converted copy of each value: that copy was most of the
// cost of reading a page of accounts.
std::u16string WidenStoredText(const unsigned char* text, std::size_t bytes)
{
    // The payload bits of a lead byte from 0xC0 up, as SQLite takes them.
    static constexpr unsigned char kLeadBits[64] = {
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c,
        0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
        0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
        0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x00, 0x01, 0x02, 0x03,
        0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
    };
    // Most stored text is ASCII: one unit per byte, widened in one step
    // without zeroing the room first.
    std::size_t ascii = 0;
    while (ascii < bytes && text[ascii] < 0x80)
        ++ascii;
    if (ascii == bytes)
        return std::u16string(text, text + bytes);
    // Never more units than bytes; the string is cut to what was written.
    std::u16string wide(bytes, u'\0');
    char16_t* out = wide.data();
    const unsigned char* end = text + bytes;
    while (text < end)
    {
        std::uint32_t c = *text++;
        if (c < 0x80)
        {
            *out++ = static_cast<char16_t>(c);
            continue;
        }
        if (c >= 0xC0)
        {
            c = kLeadBits[c - 0xC0];
            while (text < end && (*text & 0xC0) == 0x80)
                c = (c << 6) + (0x3F & *text++);
            if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
                c = 0xFFFD;
        }
        if (c <= 0xFFFF)
        {
            *out++ = static_cast<char16_t>(c);
            continue;
        }
        // Beyond the 16-bit plane: a surrogate pair, as SQLite writes it
        // (a sequence of four bytes or more, so there is room for two units).
        *out++ = static_cast<char16_t>(0xD800 + (((c - 0x10000) >> 10) & 0x3FF));
        *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
    wide.resize(static_cast<std::size_t>(out - wide.data()));
    return wide;
}
} // namespace

std::u16string CQuery::Text16(int column)
{
    // Pointer first, then size: the size call must follow the conversion.
    const unsigned char* text = sqlite3_column_text(m_statement, column);
    auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column));
    if (!text)
        return {};
    return WidenStoredText(text, bytes);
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

// The transaction statements are prepared once per connection like every
// other: parsing "BEGIN" and "ROLLBACK" again for every operation was a fifth
// of the cost of a logon cache's check of its token.
CTransaction::CTransaction(CConnection& connection, EKind kind)
    : m_connection(connection), m_open(false)
{
    CQuery(m_connection, kind == EKind::Write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED").Run();
    m_open = true;
}

CTransaction::~CTransaction()
{
    if (!m_open)
        return;
    try
    {
        CQuery(m_connection, "ROLLBACK").Run();
    }
    catch (...)
    {
        // No memory to prepare it: the unprepared way, which cannot throw.
        sqlite3_exec(m_connection.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void CTransaction::Commit()
{
    CQuery(m_connection, "COMMIT").Run();
    m_open = false;
}
