// Sending a response: the status line with the header part, the blank line,
// and the whole body in one write.
#include <string>

#include "extension/ServerBase.h"
#include "extension/StatusLines.h"
#include "platform/isapi/LastError.h"

namespace
{
BOOL SendHeader(EXTENSION_CONTROL_BLOCK& ecb, const std::string& statusLine,
                const std::string* headerText)
{
    if (ecb.ServerSupportFunction == nullptr)
        return FALSE;
    DWORD size = static_cast<DWORD>(statusLine.size());
    auto* header = headerText != nullptr
                       ? reinterpret_cast<LPDWORD>(const_cast<char*>(headerText->c_str()))
                       : nullptr;
    return ecb.ServerSupportFunction(ecb.ConnID, HSE_REQ_SEND_RESPONSE_HEADER,
                                     const_cast<char*>(statusLine.c_str()), &size, header);
}

BOOL WriteClientBytes(EXTENSION_CONTROL_BLOCK& ecb, const char* bytes, std::uint32_t count)
{
    if (ecb.WriteClient == nullptr)
        return FALSE;
    DWORD written = count;
    return ecb.WriteClient(ecb.ConnID, const_cast<char*>(bytes), &written, HSE_IO_SYNC);
}
} // namespace

bool CServerBase::WriteBody(CRequestContext& ctxt, const char* bytes, std::uint32_t count)
{
    return WriteClientBytes(ctxt.RequestBlock(), bytes, count) != FALSE;
}

void CServerBase::SendResponse(CRequestContext& ctxt, DWORD& completion)
{
    EXTENSION_CONTROL_BLOCK& ecb = ctxt.RequestBlock();
    std::uint32_t length = 0;
    DetachedBuffer buffer;
    if (CPageStream* stream = ctxt.Stream())
    {
        length = stream->Length();
        buffer = stream->Detach();
    }
    const std::string statusLine = MakeStatusLine(ecb.dwHttpStatusCode);
    auto fail = [&]
    {
        ecb.dwHttpStatusCode = 500;
        completion = HSE_STATUS_ERROR;
    };

    if (!buffer)
    {
        SendHeader(ecb, statusLine, nullptr);
        return;
    }
    const std::string headerText(buffer.get(), ctxt.HeaderEnd);
    if (!SendHeader(ecb, statusLine, &headerText) && GetLastError() != WSAECONNRESET)
        return fail();
    if (!WriteClientBytes(ecb, "\r\n", 2))
        return fail();
    if (!WriteBody(ctxt, buffer.get() + ctxt.HeaderEnd, length - ctxt.HeaderEnd))
        fail();
}
