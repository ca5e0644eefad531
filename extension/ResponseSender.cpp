// Sending a response: the status line with the header part, the blank line,
// and the whole body in one write.
#include "extension/ServerBase.h"
#include "extension/StatusLines.h"
#include "platform/isapi/LastError.h"

#include <string_view>

namespace
{
// statusLine is zero-terminated (a line of the status table); so is
// headerText, when given.
BOOL SendHeader(EXTENSION_CONTROL_BLOCK& ecb, std::string_view statusLine, char* headerText)
{
    if (ecb.ServerSupportFunction == nullptr)
        return FALSE;
    DWORD size = static_cast<DWORD>(statusLine.size());
    return ecb.ServerSupportFunction(ecb.ConnID, HSE_REQ_SEND_RESPONSE_HEADER,
                                     const_cast<char*>(statusLine.data()), &size,
                                     reinterpret_cast<LPDWORD>(headerText));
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
    const std::string_view statusLine = StatusLine(ecb.dwHttpStatusCode);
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
    // The header part ends where the body begins: a zero byte there for the
    // length of the call makes it a text without copying it. The web server
    // copies what it needs before it returns.
    char* const headerEnd = buffer.get() + ctxt.HeaderEnd;
    const char firstBodyByte = *headerEnd;
    *headerEnd = '\0';
    const BOOL headerSent = SendHeader(ecb, statusLine, buffer.get());
    *headerEnd = firstBodyByte;
    if (!headerSent && GetLastError() != WSAECONNRESET)
        return fail();
    if (!WriteClientBytes(ecb, "\r\n", 2))
        return fail();
    if (!WriteBody(ctxt, buffer.get() + ctxt.HeaderEnd, length - ctxt.HeaderEnd))
        fail();
}
