// Requests that the pages of another origin make the browser send. A browser
// adds the logged-on user's credentials to them, so without this guard any
// page the user visits, another site's or another port's of the same host,
// could make an administrator's browser change accounts.
#pragma once

#include "host/HttpMessage.h"

#include <optional>
#include <string>
#include <string_view>

namespace varnholt::host
{

// Whose pages may send requests to the module.
struct COwnOrigin
{
    // The origin the browser sees ("https://admin.example.org"), when a proxy
    // in front of the server ends TLS or renames it; empty: the scheme this
    // server speaks and the Host the browser addressed.
    std::string publicOrigin;
    // The module's mount: its main menu is reached from anywhere.
    std::string mount;
};

// True for a request that only this server's own pages may cause, caused by
// something else:
// - with Fetch Metadata, a Sec-Fetch-Site other than "same-origin" or "none";
// - without it, an Origin, or the origin of a Referer, other than this
//   server's own ("null" included).
// A plain navigation (GET of a document) to the main menu is never refused:
// a link anywhere may lead there, and it changes nothing.
bool IsRefusedCrossSite(const CHttpRequest& head, const COwnOrigin& own);

// The origin of a URL ("https://host:8443" of "https://host:8443/x?y"), or
// empty when it has none.
std::string OriginOf(const std::string& url);

// True for "http://host" or "https://host:port": a scheme this server may
// speak, a host, an optional port, nothing after them.
bool IsOriginText(const std::string& text);

// Sets origin from the operator's text of the public origin (a trailing "/"
// dropped). Returns what is wrong with it, starting with shownName (how the
// host calls the setting), or null when it is set.
std::optional<std::string> SetPublicOrigin(std::string& origin, std::string_view shownName,
                                           const std::string& value);

} // namespace varnholt::host
