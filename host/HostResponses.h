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
// (with Allow: GET, POST), 413, 414, 431, 500, 503 and 505; any other status
// gets the page of 500.
CHttpResponse HostErrorResponse(unsigned status);

// 503 with Retry-After: more logons wait for their password check than the
// server takes at once.
CHttpResponse HostBusyResponse();

// A short page of the host's with this status, title and text (plain words:
// they are written into the page as they are).
CHttpResponse HostPageResponse(unsigned status, const std::string& title, const std::string& text);

// The headers the host puts on every response (name, value): framing by
// other sites, the policy for frames, the referrer. A web server that makes
// error pages of its own puts them on those too.
std::span<const std::pair<const char*, const char*>> HostSecurityHeaders();

// The headers that make a browser load a page of the module anew, running its
// load-time script, when it shows the page again from its history; for a
// response whose header lines, as the module wrote them, are moduleHeaders.
// Every web server that carries the module applies this policy.
// - A full page names its Content-Type and gets "Cache-Control: no-store" and
//   'Clear-Site-Data: "cache"'. Chromium keeps no-store pages in its
//   back-forward cache too and shows them again without running any script:
//   the detail form would keep its last action word in "Selection", and the
//   empty page of a launch script would come back without its pop-up (the way
//   back to the password pop-up). The second header empties that cache for the
//   server's origin whenever a full page arrives, and every way back through a
//   pop-up passes the pop-up's own full page. Browsers honour it over HTTPS and
//   on loopback only. A page left for a full page enters the cache after that
//   page's flush, so a plain step back from a full page can still restore it.
// - A launch script has no header lines and gets none: it goes out as the
//   module wrote it.
HeaderList PageCacheHeaders(const HeaderList& moduleHeaders);

// Removes the headers that framing owns (Content-Length, Transfer-Encoding,
// Connection, Keep-Alive, Date: the HTTP library writes them) and those the
// host enforces, then adds the host's: X-Frame-Options, Content-Security-Policy,
// Referrer-Policy, those of PageCacheHeaders, and Content-Type: text/html when
// none is given. An HTML type without a charset gets the module's, that of
// the ANSI code page: "; charset=UTF-8" or "; charset=windows-1252".
void FinishResponse(CHttpResponse& response);

} // namespace varnholt::host
