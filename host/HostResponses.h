// The responses the host makes itself, and the headers it puts on every
// response, the module's included.
#pragma once

#include "host/HttpMessage.h"

#include <span>
#include <string>
#include <utility>

namespace varnholt::host
{

// 302 to the main menu of the module mounted at mount.
CHttpResponse MainMenuRedirect(const std::string& mount);

// The host's short page for 400, 403 (a request from another site), 404, 405
// (with Allow: GET, POST), 413, 500 and 503; any other status gets the page of
// 500.
CHttpResponse HostErrorResponse(unsigned status);

// A short page of the host's with this status, title and text (plain words:
// they are written into the page as they are).
CHttpResponse HostPageResponse(unsigned status, const std::string& title, const std::string& text);

// The headers the host puts on every response (name, value): framing by
// other sites, the policy for frames, the referrer. A web server that makes
// error pages of its own puts them on those too.
std::span<const std::pair<const char*, const char*>> HostSecurityHeaders();

// Removes the headers that framing owns (Content-Length, Transfer-Encoding,
// Connection, Keep-Alive, Date: the HTTP library writes them) and those the
// host enforces, then adds the host's: X-Frame-Options, Content-Security-Policy,
// Referrer-Policy, and Content-Type: text/html when none is given. An HTML
// type without a charset gets the module's: "; charset=ISO-8859-1".
void FinishResponse(CHttpResponse& response);

} // namespace varnholt::host
