/*
 * Builds the host's own answers as plain CHttpResponse values and puts the final header set on a
 * response. The builders fill in status, body and at most one header of their own; FinishResponse
 * then strips the host-owned names, appends the fixed ones and settles the content type. The
 * builders set no Content-Type, so their pages get one from FinishResponse, but no cache headers.
 */
#include "host/HostResponses.h"

#include "host/UrlEncoding.h"
#include "platform/isapi/CommandKey.h"
#include "platform/netapi/AnsiCodePage.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <strings.h>

namespace varnholt::host
{

namespace
{

struct CHostPage
{
    unsigned status;
    const char* title;
    const char* text;
};

const CHostPage kHostPages[] = {
    {400, "400 Bad Request", "The request could not be understood."},
    {403, "403 Forbidden", "Requests from the pages of another site are not accepted."},
    {404, "404 Not Found", "There is nothing at this address."},
    {405, "405 Method Not Allowed", "This server accepts only GET and POST."},
    {413, "413 Content Too Large", "The request body is larger than this server accepts."},
    {414, "414 URI Too Long", "The address is longer than this server accepts."},
    {431, "431 Request Header Fields Too Large",
     "The request's header lines are longer than this server accepts."},
    {500, "500 Internal Server Error", "The server could not complete the request."},
    {503, "503 Service Unavailable", "The server is shutting down."},
    {505, "505 HTTP Version Not Supported", "This server speaks HTTP/1.0 and HTTP/1.1."},
};

const CHostPage& FindHostPage(unsigned status)
{
    for (const auto& page : kHostPages)
    {
        if (page.status == status)
            return page;
    }
    // Dereferenced without a check against the end, so the table must keep its row for 500. A
    // status of 418, for example, matches no row above and ends here.
    return *std::find_if(std::begin(kHostPages), std::end(kHostPages),
                         [](const CHostPage& page) { return page.status == 500; });
}

// Names that FinishResponse removes whatever their value. A name in kHostHeaders or from
// PageCacheHeaders has to stand here too, or the module's own copy would go out beside the host's.
const char* const kHostOwnedHeaders[] = {
    "Content-Length",
    "Transfer-Encoding",
    "Connection",
    "Keep-Alive",
    "Date",
    "X-Frame-Options",
    "Content-Security-Policy",
    "Referrer-Policy",
    "Cache-Control",
    "Clear-Site-Data",
};

const std::pair<const char*, const char*> kHostHeaders[] = {
    {"X-Frame-Options", "DENY"},
    {"Content-Security-Policy", "frame-ancestors 'none'"},
    {"Referrer-Policy", "same-origin"},
};

bool IsHostOwned(const std::string& name)
{
    return std::any_of(std::begin(kHostOwnedHeaders), std::end(kHostOwnedHeaders),
                       [&](const char* owned) { return strcasecmp(owned, name.c_str()) == 0; });
}

std::string_view Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Only text is folded, so lower must already be in lower case: a capital in it would never match.
bool EqualsNoCase(std::string_view text, std::string_view lower)
{
    // The cast keeps bytes above 0x7F from reaching std::tolower as negative values, for which its
    // behaviour is undefined.
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(),
                      [](char a, char b)
                      { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool ContainsNoCase(std::string_view text, std::string_view lower)
{
    // Adding on the left instead of subtracting on the right keeps the unsigned sizes from
    // wrapping when text is shorter than lower.
    for (std::size_t at = 0; at + lower.size() <= text.size(); ++at)
    {
        if (EqualsNoCase(text.substr(at, lower.size()), lower))
            return true;
    }
    return false;
}

// text/html whose parameters name no charset.
bool IsHtmlWithoutCharset(std::string_view type)
{
    // Without a semicolon this is npos, and substr(0, npos) takes the whole type. "Text/HTML ;
    // Charset=x" gives "Text/HTML " here, which matches once trimmed, and the charset found in the
    // rest makes the result false.
    const auto semicolon = type.find(';');
    if (!EqualsNoCase(Trimmed(type.substr(0, semicolon)), "text/html"))
        return false;
    return semicolon == std::string_view::npos ||
           !ContainsNoCase(type.substr(semicolon), "charset");
}

} // namespace

CHttpResponse MainMenuRedirect(const std::string& mount)
{
    // The mount serves both as the path and, encoded, as DllName. SetsForeignExtensionPath
    // compares the decoded DllName with the mount byte for byte, so the encoding must decode back
    // to exactly the mount.
    const std::string location =
        mount + "?" VARNHOLT_COMMAND_KEY "=Display&DllName=" + UrlEncodeQueryValue(mount);
    CHttpResponse response;
    response.status = 302;
    response.headers.emplace_back("Location", location);
    response.body = "<html><head><title>302 Found</title></head><body>"
                    "<p>The main menu is <a href=\"" +
                    location + "\">here</a>.</p></body></html>\r\n";
    return response;
}

CHttpResponse HostErrorResponse(unsigned status)
{
    const CHostPage& page = FindHostPage(status);
    // Uses the status of the page found, not the argument, so that an unlisted status goes out as
    // 500 in the status line and the text alike.
    CHttpResponse response = HostPageResponse(page.status, page.title, page.text);
    if (page.status == 405)
        response.headers.emplace_back("Allow", "GET, POST");
    return response;
}

CHttpResponse HostBusyResponse()
{
    CHttpResponse response =
        HostPageResponse(503, "503 Service Unavailable",
                         "Too many logons are being checked at once. Try again in a moment.");
    response.headers.emplace_back("Retry-After", "1");
    return response;
}

CHttpResponse HostPageResponse(unsigned status, const std::string& title, const std::string& text)
{
    CHttpResponse response;
    response.status = status;
    response.body = "<html><head><title>" + title + "</title></head><body><h1>" + title +
                    "</h1><p>" + text + "</p></body></html>\r\n";
    return response;
}

std::span<const std::pair<const char*, const char*>> HostSecurityHeaders()
{
    return kHostHeaders;
}

HeaderList PageCacheHeaders(const HeaderList& moduleHeaders)
{
    if (!FindHeader(moduleHeaders, "Content-Type"))
        return {};
    return {{"Cache-Control", "no-store"}, {"Clear-Site-Data", "\"cache\""}};
}

void FinishResponse(CHttpResponse& response)
{
    // Must come before the default Content-Type is added below: after that, a launch script would
    // look like a full page and get the cache headers too. For the same reason a response should
    // pass through here only once.
    HeaderList cacheHeaders = PageCacheHeaders(response.headers);
    std::erase_if(response.headers, [](const auto& header) { return IsHostOwned(header.first); });
    response.headers.reserve(response.headers.size() + std::size(kHostHeaders) + 1);
    for (const auto& [name, value] : kHostHeaders)
        response.headers.emplace_back(name, value);
    response.headers.insert(response.headers.end(), cacheHeaders.begin(), cacheHeaders.end());
    // Without a charset the browser guesses the page's code page, and for a
    // short page such as a pop-up it guesses wrong (a Baltic one, so that the
    // user name "Zo\xEB" is shown as "Zo\u0117").
    auto type = std::find_if(response.headers.begin(), response.headers.end(),
                             [](const auto& header)
                             { return strcasecmp(header.first.c_str(), "Content-Type") == 0; });
    // The module's pages are bytes of the ANSI code page of platform/netapi.
    const char* charset = AnsiCodePageCharset();
    // The iterator was looked up after the last insertion above, which could have moved the
    // headers. Types other than HTML, and HTML that names a charset, stay as they are.
    if (type == response.headers.end())
        response.headers.emplace_back("Content-Type", std::string("text/html; charset=") + charset);
    else if (IsHtmlWithoutCharset(type->second))
        type->second.append("; charset=").append(charset);
}

} // namespace varnholt::host
