// A response of the host's as the HTTP library takes it: its status is
// given when it is queued, its headers and body are in it.
#pragma once

#include "host/HttpMessage.h"
#include "host/PageCache.h"

#include <memory>
#include <microhttpd.h>

namespace varnholt::host
{

struct CDestroyResponse
{
    void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using ResponseHandle = std::unique_ptr<MHD_Response, CDestroyResponse>;

// The library's response with response's headers and body. The body goes
// to the library without a copy (response.body is left empty); it frees it
// when the response has been sent. Null when the library has no memory.
ResponseHandle MakeLibraryResponse(CHttpResponse& response);

// The same for a page the cache kept: the library sends the kept body
// itself, holding a reference to the page until the response is gone.
ResponseHandle MakeLibraryResponse(std::shared_ptr<const CKeptPage> page);

} // namespace varnholt::host
