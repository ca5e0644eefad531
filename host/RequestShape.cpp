#include "host/RequestShape.h"

#include <string_view>
#include <strings.h>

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

// The path as sent, before the web server decodes it into a text that ends
// at the zero byte "%00" becomes.
bool PathEncodesZero(std::string_view target)
{
    return target.substr(0, target.find('?')).find("%00") != std::string_view::npos;
}

// RFC 9110, 5.6.2: the characters of a header name. A name with a blank in
// it ("Transfer-Encoding :") is one header to one parser and another to the
// next.
bool IsToken(std::string_view name)
{
    constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    if (name.empty())
        return false;
    for (const char c : name)
    {
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric && kSymbols.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool IsChunked(std::string_view coding)
{
    coding = Trimmed(coding);
    return coding.size() == 7 && strncasecmp(coding.data(), "chunked", 7) == 0;
}

} // namespace

bool HoldsZeroByte(const CHttpRequest& head)
{
    if (head.hiddenBytes || HasZero(head.method) || HasZero(head.rawTarget) || HasZero(head.path) ||
        HasZero(head.queryString) || PathEncodesZero(head.rawTarget))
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
    int transferEncodings = 0;
    bool lengthSeen = false;
    std::string_view length;
    bool lengthsDiffer = false;
    for (const auto& [name, value] : head.headers)
    {
        if (!IsToken(name))
            return true;
        if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0)
        {
            // The host reads "chunked" alone; any other coding, or a list of
            // them, frames the body in a way it does not.
            if (++transferEncodings > 1 || !IsChunked(value))
                return true;
        }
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
    return lengthsDiffer || (transferEncodings > 0 && lengthSeen);
}

} // namespace varnholt::host
