#include "host/RequestShape.h"

#include <strings.h>

#include <string_view>

namespace varnholt::host
{

namespace
{

bool HasZero(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// A header's comma-separated list items, without the blanks around them.
template <typename Visit> void ForEachListItem(std::string_view value, Visit visit)
{
    while (true)
    {
        const auto comma = value.find(',');
        std::string_view item = value.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        visit(item);
        if (comma == std::string_view::npos)
            return;
        value.remove_prefix(comma + 1);
    }
}

} // namespace

bool HoldsZeroByte(const CHttpRequest& head)
{
    if (head.hiddenBytes || HasZero(head.method) || HasZero(head.rawTarget) || HasZero(head.path) ||
        HasZero(head.queryString))
        return true;
    for (const auto& [name, value] : head.headers)
    {
        if (HasZero(name) || HasZero(value))
            return true;
    }
    return false;
}

bool HasAmbiguousFraming(const CHttpRequest& head)
{
    bool transferEncoding = false;
    bool lengthSeen = false;
    std::string_view length;
    bool lengthsDiffer = false;
    for (const auto& [name, value] : head.headers)
    {
        if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0)
            transferEncoding = true;
        if (strcasecmp(name.c_str(), "Content-Length") != 0)
            continue;
        // A server may merge repeated headers into one list ("5, 5").
        ForEachListItem(value,
                        [&](std::string_view item)
                        {
                            if (lengthSeen && item != length)
                                lengthsDiffer = true;
                            lengthSeen = true;
                            length = item;
                        });
    }
    return lengthsDiffer || (transferEncoding && lengthSeen);
}

} // namespace varnholt::host
