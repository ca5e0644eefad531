// Requests that the pages of another site make the browser send. A browser
// adds the logged-on user's credentials to them, so without this guard any
// page on the web could make an administrator's browser change accounts.
#pragma once

#include "host/HttpMessage.h"

namespace varnholt::host
{

// True for a request that another site's page caused (Sec-Fetch-Site:
// cross-site, or an Origin other than this server's own, "null" included),
// unless it is a plain navigation (GET of a document) to the main menu, which
// a link on another site may lead to.
bool IsRefusedCrossSite(const CHttpRequest& head);

} // namespace varnholt::host
