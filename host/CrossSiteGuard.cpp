#include "host/CrossSiteGuard.h"

#include <strings.h>

#include <string_view>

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

// The origin this server has for the browser: the scheme it speaks and the
// Host the browser addressed. Without a Host no Origin can match.
bool IsOwnOrigin(const CHttpRequest& head, const std::string& origin)
{
    const std::string* host = FindHeader(head.headers, "Host");
    if (!host || host->empty())
        return false;
    const std::string own = std::string(head.secure ? "https://" : "http://") + *host;
    return EqualNoCase(origin, own);
}

bool ComesFromAnotherSite(const CHttpRequest& head)
{
    const std::string* site = FindHeader(head.headers, "Sec-Fetch-Site");
    if (site && EqualNoCase(*site, "cross-site"))
        return true;
    const std::string* origin = FindHeader(head.headers, "Origin");
    return origin && !IsOwnOrigin(head, *origin);
}

// The command as the module finds it: the value of a leading
// "MfcISAPICommand=" pair, or else the first word of the query.
std::string_view CommandOf(std::string_view query)
{
    const std::string_view first = query.substr(0, query.find('&'));
    const auto equals = first.find('=');
    if (equals == std::string_view::npos)
        return first.substr(0, first.find('?'));
    if (!EqualNoCase(first.substr(0, equals), "MfcISAPICommand"))
        return {};
    return first.substr(equals + 1);
}

bool IsPlainNavigationToTheMainMenu(const CHttpRequest& head)
{
    return head.method == "GET" && AbsentOr(head, "Sec-Fetch-Mode", "navigate") &&
           AbsentOr(head, "Sec-Fetch-Dest", "document") &&
           EqualNoCase(CommandOf(head.queryString), "Display");
}

} // namespace

bool IsRefusedCrossSite(const CHttpRequest& head)
{
    return ComesFromAnotherSite(head) && !IsPlainNavigationToTheMainMenu(head);
}

} // namespace varnholt::host
