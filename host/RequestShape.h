// What every request must look like before anything reads it. Each web server
// that carries the module reads a request with its own parser, and a proxy in
// front of it with yet another; these are the shapes on which two parsers
// can disagree about where a request, a value or a header ends.
#pragma once

#include "host/HttpMessage.h"

namespace varnholt::host
{

// True when a zero byte is part of the method, the target, the path, the
// query or a header name or value. Every reader that takes these as
// zero-terminated text (the extension interface, the module, the account
// store) would see less than the host checked. "%00" in the path counts:
// the web server decodes the path into such a text. Also true when the web
// server's parser reports a header line that held more than it handed over.
bool HoldsZeroByte(const CHttpRequest& head);

// True when a body of the request would have more than one framing (RFC
// 9112, 6.1 and 6.3): Transfer-Encoding together with Content-Length,
// Content-Length values that differ, a Transfer-Encoding other than exactly
// "chunked" (another coding, a list, two such headers), or a header name that
// is not a token (a blank before its colon). Whichever the host picked, a
// proxy in front of it may pick the other and take the rest of the body for
// the next request. Such a request is refused and its connection closed.
bool HasAmbiguousFraming(const CHttpRequest& head);

} // namespace varnholt::host
