// What the hooks of one request hand on to each other: that the head was
// routed before authentication, and the logon that the authentication
// provider made, so that the handler need not log on a second time.
#pragma once

#include "host/HttpMessage.h"
#include "host/RequestGate.h"

#include <httpd.h>
#include <string>

namespace varnholt::apache
{

struct CRequestState
{
    // The host's decisions from the head (method, path, length, the
    // cross-site guard) were taken and let the request on.
    bool routed = false;
    // The head they were taken on, for the handler to go on with.
    host::CHttpRequest head;
    // The provider's admission and the name it was given, as the client
    // sent it (r->user); no identity when the provider did not admit.
    host::CAdmission logon;
    std::string logonUser;
    // The request line as the client sent it, while Apache's own line for
    // its logs holds the path alone (until the module has answered).
    const char* requestLine = nullptr;
};

// The state of this request, made on first use; it goes with the request's
// pool, and with it the reference to the logged-on account.
CRequestState& StateOf(request_rec* r);

} // namespace varnholt::apache
