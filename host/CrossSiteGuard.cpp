#include "host/CrossSiteGuard.h"

#include "host/UrlEncoding.h"
#include "platform/isapi/CommandKey.h"

#include <string_view>
#include <strings.h>

namespace varnholt::host
{

namespace
{

bool EqualNoCase(std::string_view left, std::string_view right)
{
    return left.size() == right.size() && strncasecmp(left.data(), right.data(), left.size()) == 0;
}

// A header that is absent, or present with this value.
bool AbsentOr(const CHttpRequest& head, const char* name, std::string_view value)
{
    const std::string* found = FindHeader(head.headers, name);
    return !found || EqualNoCase(*found, value);
}

// The origin this server has for the browser: the one named, or the scheme
// it speaks and the Host the browser addressed. Without either no origin
// can match.
std::string OwnOriginOf(const CHttpRequest& head, const COwnOrigin& own)
{
    if (!own.publicOrigin.empty())
        return own.publicOrigin;
    const std::string* host = FindHeader(head.headers, "Host");
    if (!host || host->empty())
        return {};
    return std::string(head.secure ? "https://" : "http://") + *host;
}

bool IsOwnOrigin(const CHttpRequest& head, const COwnOrigin& own, const std::string& origin)
{
    const std::string ownOrigin = OwnOriginOf(head, own);
    return !ownOrigin.empty() && EqualNoCase(origin, ownOrigin);
}

bool ComesFromElsewhere(const CHttpRequest& head, const COwnOrigin& own)
{
    if (const std::string* site = FindHeader(head.headers, "Sec-Fetch-Site"))
        return !EqualNoCase(*site, "same-origin") && !EqualNoCase(*site, "none");
    // A browser without Fetch Metadata: what it says of the page that made
    // the request.
    if (const std::string* origin = FindHeader(head.headers, "Origin"))
    {
        if (!IsOwnOrigin(head, own, *origin))
            return true;
    }
    if (const std::string* referer = FindHeader(head.headers, "Referer"))
    {
        if (!IsOwnOrigin(head, own, OriginOf(*referer)))
            return true;
    }
    return false;
}

// The main menu's own address, as the host's redirect and a link to it write
// it. Compared as bytes, not read as the module reads a query: nothing that
// the module could take for another command passes here.
bool IsTheMainMenu(const CHttpRequest& head, const std::string& mount)
{
    const std::string prefix = VARNHOLT_COMMAND_KEY "=Display&DllName=";
    return head.queryString == prefix + UrlEncodeQueryValue(mount) ||
           head.queryString == prefix + mount;
}

bool IsPlainNavigationToTheMainMenu(const CHttpRequest& head, const COwnOrigin& own)
{
    return head.method == "GET" && AbsentOr(head, "Sec-Fetch-Mode", "navigate") &&
           AbsentOr(head, "Sec-Fetch-Dest", "document") && IsTheMainMenu(head, own.mount);
}

} // namespace

std::string OriginOf(const std::string& url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos || scheme == 0)
        return {};
    const auto end = url.find_first_of("/?#", scheme + 3);
    return url.substr(0, end);
}

bool IsOriginText(const std::string& text)
{
    const std::size_t start = text.starts_with("https://")  ? 8
                              : text.starts_with("http://") ? 7
                                                            : 0;
    if (start == 0 || text.size() == start)
        return false;
    for (std::size_t i = start; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' ||
                             c == '[' || c == ']';
        if (!allowed)
            return false;
    }
    return true;
}

std::optional<std::string> SetPublicOrigin(std::string& origin, std::string_view shownName,
                                           const std::string& value)
{
    std::string given = value;
    if (given.ends_with('/'))
        given.pop_back();
    if (!IsOriginText(given))
        return std::string(shownName) +
               " wants the scheme, host and port that browsers use, such as "
               "https://admin.example.org, not \"" +
               value + "\"";
    origin = given;
    return std::nullopt;
}

bool IsRefusedCrossSite(const CHttpRequest& head, const COwnOrigin& own)
{
    return ComesFromElsewhere(head, own) && !IsPlainNavigationToTheMainMenu(head, own);
}

} // namespace varnholt::host
