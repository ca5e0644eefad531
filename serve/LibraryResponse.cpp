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
} // namespace

ResponseHandle MakeLibraryResponse(CHttpResponse& response)
{
    auto body = std::make_unique<std::string>(std::move(response.body));
    const std::size_t size = body->size();
    void* data = body->data();
    ResponseHandle handle(MHD_create_response_from_buffer_with_free_callback_cls(
        size, data, &DeleteBody, body.get()));
    if (!handle)
        return handle;
    static_cast<void>(body.release()); // the library frees it now
    for (const auto& [name, value] : response.headers)
        MHD_add_response_header(handle.get(), name.c_str(), value.c_str());
    return handle;
}

} // namespace varnholt::host
