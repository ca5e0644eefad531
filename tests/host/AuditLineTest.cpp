// The audit log's line: its fields in their order, each escaped so that no
// text of a client can end a field or the line.
#include "host/AuditLog.h"

#include <gtest/gtest.h>

namespace varnholt::host
{
namespace
{

TEST(AuditLine, FieldsAreEscapedSoNoTextEndsAFieldOrTheLine)
{
    // 2026-01-31T12:00:00Z
    constexpr std::time_t kWhen = 1769860800;
    const struct
    {
        const char* what;
        CAuditEntry entry;
        const char* line;
    } cases[] = {
        {"plain",
         {kWhen, u"Administrator", "127.0.0.1", "add-user", u"bob", 0},
         "2026-01-31T12:00:00Z actor=\"Administrator\" client=\"127.0.0.1\" command=add-user "
         "target=\"bob\" result=0"},
        {"nobody, no address, no target",
         {kWhen, u"", "", "delete-user", u"", 5},
         "2026-01-31T12:00:00Z actor=\"\" client=\"\" command=delete-user target=\"\" result=5"},
        {"quote and backslash",
         {kWhen, u"a\"b\\c", "::1", "set-user", u"\"", 2202},
         "2026-01-31T12:00:00Z actor=\"a\\\"b\\\\c\" client=\"::1\" command=set-user "
         "target=\"\\\"\" result=2202"},
        {"line breaks and letters beyond ASCII",
         {kWhen, u"\u0418\u0432\u0430\u043d", "10.0.0.1", "set-password",
          u"x\r\ny\u2028\U0001F600\x7f", 0},
         "2026-01-31T12:00:00Z actor=\"\\u0418\\u0432\\u0430\\u043d\" client=\"10.0.0.1\" "
         "command=set-password target=\"x\\u000d\\u000ay\\u2028\\ud83d\\ude00\\u007f\" result=0"},
        {"an address from a header",
         {kWhen, u"bob", "1.2.3.4\" forged=\"\n\xff", "add-user", u"c", 0},
         "2026-01-31T12:00:00Z actor=\"bob\" client=\"1.2.3.4\\\" forged=\\\"\\x0a\\xff\" "
         "command=add-user target=\"c\" result=0"},
        {"a command that is no word",
         {kWhen, u"bob", "", "a b=\"c\"\n", u"c", 0},
         "2026-01-31T12:00:00Z actor=\"bob\" client=\"\" command=a_b__c__ target=\"c\" result=0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatAuditLine(c.entry), c.line) << c.what;
}

} // namespace
} // namespace varnholt::host
