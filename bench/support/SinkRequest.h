// A GET request block in memory whose response calls only count what the
// module sends, so that a measurement of the module holds no cost of the
// web server's own. Reusable: Reset before each request.
#pragma once

#include "platform/isapi/Isapi.h"

#include <cstdint>
#include <string>

class CSinkRequest
{
public:
    explicit CSinkRequest(std::string queryString);
    CSinkRequest(const CSinkRequest&) = delete;
    CSinkRequest& operator=(const CSinkRequest&) = delete;

    EXTENSION_CONTROL_BLOCK& Block() { return ecb; }
    void Reset();

    // What the last request sent.
    std::uint64_t HeaderCalls = 0;
    std::uint64_t WriteCalls = 0;
    std::uint64_t BytesWritten = 0;
    // The first bytes of the status line, e.g. "200 OK".
    char Status[32] = {};

private:
    static BOOL WriteClient(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD flags);
    static BOOL ServerSupportFunction(HCONN conn, DWORD request, LPVOID buffer, LPDWORD size,
                                      LPDWORD dataType);
    static BOOL ReadClient(HCONN conn, LPVOID buffer, LPDWORD size);
    static BOOL GetServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size);

    std::string method = "GET";
    std::string queryString;
    std::string pathInfo = "/varnholt";
    EXTENSION_CONTROL_BLOCK ecb{};
};
