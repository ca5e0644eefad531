/*
 * Wraps a page in a libmicrohttpd response that points at the body's own bytes, with a callback
 * that frees the body's owner when the library destroys the response.
 */
#include "serve/LibraryResponse.h"

#include <string>

namespace varnholt::host
{

namespace
{
void DeleteBody(void* body)
{
    delete static_cast<std::string*>(body);
}

void ReleasePage(void* page)
{
    delete static_cast<std::shared_ptr<const CKeptPage>*>(page);
}

ResponseHandle WithHeaders(ResponseHandle handle, const CHttpResponse& response)
{
    for (const auto& [name, value] : response.headers)
        MHD_add_response_header(handle.get(), name.c_str(), value.c_str());
    return handle;
}
} // namespace

ResponseHandle MakeLibraryResponse(CHttpResponse& response)
{
    // The string moves to the heap before its address is taken: a short body can lie inside the
    // string object itself, so that object must not move afterwards.
    auto body = std::make_unique<std::string>(std::move(response.body));
    const std::size_t size = body->size();
    void* data = body->data();
    ResponseHandle handle(MHD_create_response_from_buffer_with_free_callback_cls(
        size, data, &DeleteBody, body.get()));
    // On failure the unique_ptr still owns the body and frees it on return.
    if (!handle)
        return handle;
    static_cast<void>(body.release()); // the library frees it now
    return WithHeaders(std::move(handle), response);
}

ResponseHandle MakeLibraryResponse(std::shared_ptr<const CKeptPage> page)
{
    auto holder = std::make_unique<std::shared_ptr<const CKeptPage>>(std::move(page));
    // This reference outlives release() below, since the handle then keeps the holder, and so the
    // page, alive.
    const CHttpResponse& response = (*holder)->response;
    // The library only reads the buffer; the page stays as it is while kept.
    void* data = const_cast<char*>(response.body.data());
    ResponseHandle handle(MHD_create_response_from_buffer_with_free_callback_cls(
        response.body.size(), data, &ReleasePage, holder.get()));
    if (!handle)
        return handle;
    static_cast<void>(holder.release()); // the library releases it now
    return WithHeaders(std::move(handle), response);
}

} // namespace varnholt::host
