// CQuery::Text16 widens the UTF-8 that SQLite holds itself; it must give
// exactly what SQLite's own 16-bit reading gives, for every byte sequence a
// database can hold.
#include "platform/sam/Sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace
{
std::u16string SqliteOwnText16(sqlite3* db, const std::string& bytes)
{
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT CAST(? AS TEXT)", -1, &statement, nullptr), SQLITE_OK);
    sqlite3_bind_blob(statement, 1, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
    auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, 0));
    std::u16string wide(text, std::size_t(sqlite3_column_bytes16(statement, 0)) / 2);
    sqlite3_finalize(statement);
    return wide;
}

std::u16string QueryText16(CConnection& connection, const std::string& bytes)
{
    CQuery query(connection, "SELECT CAST(? AS TEXT)");
    query.BindBlob(1, bytes.data(), bytes.size());
    EXPECT_TRUE(query.Step());
    return query.Text16(0);
}

TEST(StoredText, Text16ReadsEveryByteSequenceAsSqliteItselfDoes)
{
    CConnection connection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
    const std::vector<std::string> cases = {
        "",
        "Administrator",
        "caf\xC3\xA9 \xC3\xBF",              // Latin-1 letters
        "\xE2\x82\xAC \xE4\xB8\xAD",         // euro sign, a CJK character
        "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", // beyond the 16-bit plane
        "\xED\xA0\x80",                      // a lone surrogate, as SQLite writes one
        "\xEF\xBF\xBE\xEF\xBF\xBF",          // U+FFFE and U+FFFF
        "\xC0\xAF \xE0\x80\xAF",             // overlong forms
        "\x80\xBF x \xC3",                   // stray continuation bytes, a cut-off sequence
        "\xE2\x82 y",                        // a sequence cut short inside
        "\xF8\x88\x80\x80\x80 \xFE\xFF",     // five-byte and impossible leads
        std::string("a\0b", 3),              // a zero byte inside
    };
    for (const std::string& bytes : cases)
        EXPECT_EQ(QueryText16(connection, bytes), SqliteOwnText16(connection.Handle(), bytes))
            << "for the bytes of case \"" << bytes << "\"";
}

TEST(StoredText, Text16ReturnsWhatBindStoredFrom16BitText)
{
    CConnection connection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
    const std::u16string name = u"J\u00F6rg \u20AC \U0001F600 <x>";
    CQuery query(connection, "SELECT ?");
    query.Bind(1, std::u16string_view(name));
    ASSERT_TRUE(query.Step());
    EXPECT_EQ(query.Text16(0), name);
}
} // namespace
