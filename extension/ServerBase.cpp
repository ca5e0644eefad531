#include "extension/ServerBase.h"

#include "extension/StatusLines.h"

#include <algorithm>
#include <cstring>
#include <new>

CServerBase* CServerBase::Current = nullptr;

CServerBase::CServerBase(char delimiter) : m_delimiter(delimiter)
{
    Current = this;
}

CServerBase::~CServerBase()
{
    Current = nullptr;
}

bool CServerBase::FillVersionInfo(HSE_VERSION_INFO& version)
{
    version.dwExtensionVersion = 0x00040000;
    version.lpszExtensionDesc[0] = '\0';
    return true;
}

bool CServerBase::AllowUnload(DWORD)
{
    return true;
}

std::unique_ptr<char[]> CServerBase::ReadRequestBody(CRequestContext& ctxt)
{
    EXTENSION_CONTROL_BLOCK& ecb = ctxt.RequestBlock();
    std::unique_ptr<char[]> body(new (std::nothrow) char[std::size_t{ecb.cbTotalBytes} + 1]);
    if (!body)
        return nullptr;
    DWORD received = std::min(ecb.cbAvailable, ecb.cbTotalBytes);
    if (received > 0)
        std::memcpy(body.get(), ecb.lpbData, received);
    while (received < ecb.cbTotalBytes)
    {
        DWORD count = ecb.cbTotalBytes - received;
        if (ecb.ReadClient == nullptr || !ecb.ReadClient(ecb.ConnID, body.get() + received, &count))
            return nullptr;
        if (count == 0)
            break;
        received += std::min(count, ecb.cbTotalBytes - received);
    }
    body[received] = '\0';
    ctxt.BytesReceived = received;
    return body;
}

namespace
{
bool MethodIs(const char* method, std::string_view expected)
{
    return method != nullptr && AnsiEqualNoCase(method, expected);
}

// The query text of a GET, copied so that it can be split and decoded in
// place: into the request's own small buffer when it fits, onto the heap
// otherwise. The web server's string is never written to. The interface
// hands the query string over as a zero-terminated text, so its length is
// where it ends.
constexpr std::size_t kLocalQueryBytes = 1024;

char* CopyText(const char* text, std::size_t length, char (&local)[kLocalQueryBytes],
               std::unique_ptr<char[]>& heap)
{
    char* copy = local;
    if (length >= kLocalQueryBytes)
    {
        heap = std::make_unique<char[]>(length + 1);
        copy = heap.get();
    }
    if (length > 0)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Trailing blanks, line feeds and carriage returns go, but never the first
// character. Returns the length that is left.
std::size_t TrimTrailingBreaks(char* text, std::size_t length)
{
    while (length > 1 &&
           (text[length - 1] == ' ' || text[length - 1] == '\n' || text[length - 1] == '\r'))
        text[--length] = '\0';
    return length;
}
} // namespace

DWORD CServerBase::HandleRequest(EXTENSION_CONTROL_BLOCK& ecb)
{
    ecb.dwHttpStatusCode = 0;
    CRequestContext ctxt(ecb);
    DWORD completion = HSE_STATUS_SUCCESS;
    try
    {
        char localQuery[kLocalQueryBytes];
        std::unique_ptr<char[]> heapQuery;
        char* queryText = nullptr;
        const char* commandText = nullptr;
        if (MethodIs(ecb.lpszMethod, "GET"))
        {
            const std::size_t length =
                ecb.lpszQueryString == nullptr ? 0 : std::strlen(ecb.lpszQueryString);
            queryText = CopyText(ecb.lpszQueryString, length, localQuery, heapQuery);
            ctxt.BytesReceived = static_cast<std::uint32_t>(length);
        }
        else if (MethodIs(ecb.lpszMethod, "POST"))
        {
            heapQuery = ReadRequestBody(ctxt);
            queryText = heapQuery.get();
            commandText = ecb.lpszQueryString != nullptr ? ecb.lpszQueryString : "";
        }
        if (queryText == nullptr)
            return HSE_STATUS_ERROR;

        // The body is read by its length: a zero byte inside it stays in
        // view for RunCommand, which refuses it.
        const std::size_t queryLength = TrimTrailingBreaks(queryText, ctxt.BytesReceived);
        ecb.dwHttpStatusCode = 200;
        DispatchResult result;
        try
        {
            result = RunCommand(ctxt, queryText, queryLength, commandText);
        }
        catch (...)
        {
            result = DispatchException;
        }
        if (result != DispatchOk)
        {
            completion = HSE_STATUS_ERROR;
            ecb.dwHttpStatusCode = StatusForDispatchResult(result);
            try
            {
                WriteErrorPage(ctxt, result);
            }
            catch (...)
            {
                // No memory even for the error page: the status goes out alone.
                ctxt.SetStream(nullptr);
            }
        }
        SendResponse(ctxt, completion);
    }
    catch (...)
    {
        // Nothing may escape into the web server.
        ecb.dwHttpStatusCode = 500;
        completion = HSE_STATUS_ERROR;
    }
    if (completion == HSE_STATUS_SUCCESS)
        ecb.dwHttpStatusCode = 200;
    return completion;
}
