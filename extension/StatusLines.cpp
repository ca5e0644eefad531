#include "extension/StatusLines.h"

#include <array>

namespace
{
constexpr std::array<StatusLineEntry, 15> kStatusLines = {{
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {204, "No Content"},
    {302, "Moved Temporarily"},
    {301, "Moved Permanently"},
    {304, "Not Modified"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
}};
} // namespace

std::string MakeStatusLine(unsigned status)
{
    for (const StatusLineEntry& entry : kStatusLines)
    {
        if (entry.Status == status)
            return std::to_string(status) + " " + std::string(entry.Text);
    }
    return "200 OK";
}
