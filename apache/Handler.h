// A request to the module's location, in two steps. Before Apache
// authenticates: the host's decisions from the head alone (methods, the
// mount, the declared body length, the cross-site guard), as `varnholt
// serve` takes them before logon, so that a forged request learns nothing
// about the credentials it carries. After: the call of the module as the
// account that Apache authenticated, with the extension path guard and the
// host's response policy.
#pragma once

#include <httpd.h>

namespace varnholt::apache
{

// Whether the request is for the module's location (SetHandler varnholt),
// also before Apache has set the handler.
bool IsForTheModule(request_rec* r);

// The check_access hook (before authentication).
int CheckBeforeLogon(request_rec* r);

// The handler of "SetHandler varnholt".
int HandleRequest(request_rec* r);

// The insert_error_filter hook: an error page that Apache makes itself for a
// request to the module's location, or for one it refused before it found
// the request's location (a head it cannot read, ambiguous framing), carries
// the host's security headers too.
void GuardErrorPage(request_rec* r);

// The fixups hook: where the site names an ErrorDocument of its own, Apache
// serves that error page as a request of its own, made for the failed one;
// it gets the headers when the failed request would have.
int GuardRedirectedErrorPage(request_rec* r);

} // namespace varnholt::apache
