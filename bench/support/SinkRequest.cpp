/*
 * Fills an ISAPI control block whose callbacks answer from memory. The module receives the block,
 * and its calls come back to the static functions here, which find their object through ConnID and
 * add to its counters. Reset clears only those results, so one request can be sent repeatedly.
 */
#include "bench/support/SinkRequest.h"

#include <algorithm>
#include <cstring>

CSinkRequest::CSinkRequest(std::string queryString_) : queryString(std::move(queryString_))
{
    ecb.cbSize = sizeof ecb;
    ecb.dwVersion = 0x00040000;
    // This and the string pointers below lead into the object itself, so it must stay in place
    // while the block is in use.
    ecb.ConnID = this;
    ecb.lpszMethod = method.data();
    ecb.lpszQueryString = queryString.data();
    ecb.lpszPathInfo = pathInfo.data();
    ecb.lpszPathTranslated = pathInfo.data();
    ecb.GetServerVariable = &CSinkRequest::GetServerVariable;
    ecb.WriteClient = &CSinkRequest::WriteClient;
    ecb.ReadClient = &CSinkRequest::ReadClient;
    ecb.ServerSupportFunction = &CSinkRequest::ServerSupportFunction;
}

void CSinkRequest::Reset()
{
    HeaderCalls = WriteCalls = BytesWritten = 0;
    Status[0] = '\0';
    ecb.dwHttpStatusCode = 0;
}

BOOL CSinkRequest::WriteClient(HCONN conn, LPVOID, LPDWORD bytes, DWORD)
{
    auto& self = *static_cast<CSinkRequest*>(conn);
    ++self.WriteCalls;
    self.BytesWritten += *bytes;
    return TRUE;
}

BOOL CSinkRequest::ServerSupportFunction(HCONN conn, DWORD request, LPVOID buffer, LPDWORD,
                                         LPDWORD dataType)
{
    auto& self = *static_cast<CSinkRequest*>(conn);
    if (request != HSE_REQ_SEND_RESPONSE_HEADER)
        return FALSE;
    ++self.HeaderCalls;
    const char* status = buffer != nullptr ? static_cast<const char*>(buffer) : "200 OK";
    // Copies at most 31 characters; the last byte keeps its initial zero, so a longer status is
    // cut but still terminated.
    std::strncpy(self.Status, status, sizeof self.Status - 1);
    // For this request the parameter carries the header text, which counts as bytes sent.
    if (dataType != nullptr)
        self.BytesWritten += std::strlen(reinterpret_cast<const char*>(dataType));
    return TRUE;
}

BOOL CSinkRequest::ReadClient(HCONN, LPVOID, LPDWORD size)
{
    *size = 0;
    return TRUE;
}

BOOL CSinkRequest::GetServerVariable(HCONN, LPSTR, LPVOID, LPDWORD)
{
    return FALSE;
}
