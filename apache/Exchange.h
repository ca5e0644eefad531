// One request as the host's request path sees it, taken from Apache's
// request record, and the host's response written back into it.
#pragma once

#include "host/HttpMessage.h"

#include <httpd.h>
#include <cstddef>
#include <string>

namespace varnholt::apache
{

// The head: method, decoded path (r->uri), raw query string (r->args), the
// request's headers, the client's and the server's address and port, and
// whether it came over TLS. No body.
host::CHttpRequest RequestHead(request_rec* r);

// The largest body the module is handed: that of `varnholt serve`, or
// Apache's LimitRequestBody where that is smaller.
std::size_t MaxBody(request_rec* r);

// Reads the whole body (Content-Length or chunked) through
// ap_setup_client_block/ap_get_client_block into body, at most maxBody
// bytes. OK, or the status to answer: 413 past the limit, 400 when the
// client's body breaks off or is malformed.
int ReadBody(request_rec* r, std::size_t maxBody, std::string& body);

// Sends a response that FinishResponse has finished: status and reason
// phrase, headers, Content-Type, Content-Length, then the body with
// ap_rwrite. The access log shows loggedStatus (the module's
// dwHttpStatusCode) where that is a status.
void SendResponse(request_rec* r, const host::CHttpResponse& response, unsigned loggedStatus);

// Puts the host's security headers on whatever Apache itself answers to this
// request (its 401 of a failed logon, its 400s); a response that SendResponse
// sends replaces them with its own.
void GuardApachesOwnPages(request_rec* r);

} // namespace varnholt::apache
