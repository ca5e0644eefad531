/*
 * Looks up the status line for a status number in a constant table.
 */
#include "extension/StatusLines.h"

#include <array>

namespace
{
// The lines are string literals, so SendHeader can pass data() on as zero-terminated text.
constexpr std::array<CStatusLineEntry, 16> kStatusLines = {{
    {200, "200 OK"},
    {201, "201 Created"},
    {202, "202 Accepted"},
    {204, "204 No Content"},
    {302, "302 Moved Temporarily"},
    {301, "301 Moved Permanently"},
    {304, "304 Not Modified"},
    {400, "400 Bad Request"},
    {401, "401 Unauthorized"},
    {403, "403 Forbidden"},
    {404, "404 Not Found"},
    {405, "405 Method Not Allowed"},
    {500, "500 Internal Server Error"},
    {501, "501 Not Implemented"},
    {502, "502 Bad Gateway"},
    {503, "503 Service Unavailable"},
}};
} // namespace

std::string_view StatusLine(unsigned status)
{
    for (const CStatusLineEntry& entry : kStatusLines)
    {
        if (entry.status == status)
            return entry.line;
    }
    // The first row is the fallback, so 200 must stay first: an unlisted 418 gives "200 OK".
    return kStatusLines[0].line;
}

std::string MakeStatusLine(unsigned status)
{
    return std::string(StatusLine(status));
}
