/*
 * Plays the web server's side of one ISAPI request in memory. The constructor fills the control
 * block with pointers into the object's own strings and sets ConnID to the object itself, which is
 * how the static callbacks find their way back to it. ReadClient hands out the part of the body
 * that was not available at the start, while the status line, header text and writes are kept for
 * the test to inspect.
 */
#include "tests/support/FakeRequest.h"

#include "platform/isapi/LastError.h"

#include <algorithm>
#include <cstring>

varnholt::host::CCreationRecord* FakeRequest::ServerCreations = nullptr;

FakeRequest::FakeRequest(std::string method_, std::string queryString_, std::string body_,
                         std::size_t available, std::size_t readChunk_)
    : method(std::move(method_)), queryString(std::move(queryString_)), pathInfo("/varnholt"),
      body(std::move(body_)), readChunk(readChunk_),
      started(varnholt::host::CCreationRecord::Clock::now())
{
    // The default npos is cut down to the body size, which makes the whole body available at once.
    // With a body of 20 bytes and available 5, cbTotalBytes is 20, cbAvailable is 5 and ReadClient
    // goes on from offset 5.
    readPosition = std::min(available, body.size());
    ecb.cbSize = sizeof ecb;
    ecb.dwVersion = 0x00040000;
    ecb.ConnID = this;
    ecb.lpszMethod = method.data();
    ecb.lpszQueryString = queryString.data();
    ecb.lpszPathInfo = pathInfo.data();
    ecb.lpszPathTranslated = pathInfo.data();
    ecb.cbTotalBytes = static_cast<DWORD>(body.size());
    ecb.cbAvailable = static_cast<DWORD>(readPosition);
    ecb.lpbData = reinterpret_cast<LPBYTE>(body.data());
    ecb.lpszContentType = const_cast<char*>("application/x-www-form-urlencoded");
    ecb.GetServerVariable = &FakeRequest::GetServerVariable;
    ecb.WriteClient = &FakeRequest::WriteClient;
    ecb.ReadClient = &FakeRequest::ReadClient;
    ecb.ServerSupportFunction = &FakeRequest::ServerSupportFunction;
}

void FakeRequest::SetPathInfo(std::string path)
{
    pathInfo = std::move(path);
    // The assignment may leave the text in another buffer, so the block's pointer has to be set
    // again.
    ecb.lpszPathInfo = pathInfo.data();
}

std::string FakeRequest::Written() const
{
    std::string all;
    for (const std::string& write : Writes)
        all += write;
    return all;
}

std::string FakeRequest::Body() const
{
    const std::string all = Written();
    return all.starts_with("\r\n") ? all.substr(2) : all;
}

BOOL FakeRequest::ReadClient(HCONN conn, LPVOID buffer, LPDWORD size)
{
    auto& self = *static_cast<FakeRequest*>(conn);
    if (self.FailRead)
        return FALSE;
    // With 15 bytes left, a chunk of 7 and a buffer of 16, successive calls give 7, 7 and 1 bytes,
    // then 0, still with TRUE.
    const std::size_t count =
        std::min({std::size_t{*size}, self.readChunk, self.body.size() - self.readPosition});
    std::memcpy(buffer, self.body.data() + self.readPosition, count);
    self.readPosition += count;
    *size = static_cast<DWORD>(count);
    return TRUE;
}

BOOL FakeRequest::WriteClient(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD)
{
    auto& self = *static_cast<FakeRequest*>(conn);
    if (static_cast<int>(self.Writes.size()) == self.FailWriteNumber)
    {
        SetLastError(WSAECONNRESET);
        // The failed call takes a slot too, so the numbering moves on: with FailWriteNumber 1 the
        // second call fails and the third goes through. The empty entry adds nothing to Written().
        self.Writes.emplace_back();
        return FALSE;
    }
    self.Writes.emplace_back(static_cast<const char*>(buffer), *bytes);
    return TRUE;
}

BOOL FakeRequest::ServerSupportFunction(HCONN conn, DWORD request, LPVOID buffer, LPDWORD size,
                                        LPDWORD dataType)
{
    auto& self = *static_cast<FakeRequest*>(conn);
    if (request == HSE_REQ_REMEMBER_CREATION || request == HSE_REQ_CLAIM_REPEATED_CREATION)
    {
        if (!ServerCreations || !buffer || !size)
            return FALSE;
        const std::string_view account(static_cast<const char*>(buffer), *size);
        const auto now = varnholt::host::CCreationRecord::Clock::now();
        if (request == HSE_REQ_REMEMBER_CREATION)
        {
            ServerCreations->Remember(self.UserName, account, now);
            return TRUE;
        }
        return ServerCreations->ClaimRepeat(self.UserName, account, self.started, now);
    }
    if (request != HSE_REQ_SEND_RESPONSE_HEADER)
        return FALSE;
    ++self.HeaderCalls;
    self.StatusLine = static_cast<const char*>(buffer);
    self.HeaderTextGiven = dataType != nullptr;
    // The header text arrives in the dataType argument. It is recorded ahead of the injected
    // failure, so a refused header call can still be inspected.
    self.HeaderText = dataType != nullptr ? reinterpret_cast<const char*>(dataType) : "";
    if (self.FailHeader)
    {
        SetLastError(self.HeaderFailureError);
        return FALSE;
    }
    return TRUE;
}

BOOL FakeRequest::GetServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size)
{
    const auto& self = *static_cast<FakeRequest*>(conn);
    if (std::strcmp(name, "SCRIPT_NAME") != 0 || self.scriptName.empty())
        return FALSE;
    // The size counts the terminating NUL: "/varnholt" needs 10. A smaller buffer stays unwritten
    // and the caller gets the needed size back.
    const DWORD needed = static_cast<DWORD>(self.scriptName.size() + 1);
    if (*size < needed)
    {
        *size = needed;
        return FALSE;
    }
    std::memcpy(buffer, self.scriptName.c_str(), needed);
    *size = needed;
    return TRUE;
}
