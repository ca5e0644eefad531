// A request block in memory: what a web server would hand the module for one
// request, with the response calls recorded and failures injectable.
#pragma once

#include "host/CreationRecord.h"
#include "platform/isapi/Isapi.h"

#include <string>
#include <vector>

class FakeRequest
{
public:
    // available: how much of the body is already at lpbData; the rest comes
    // through ReadClient in pieces of at most readChunk bytes.
    FakeRequest(std::string method, std::string queryString, std::string body = {},
                std::size_t available = std::string::npos, std::size_t readChunk = 7);
    FakeRequest(const FakeRequest&) = delete;
    FakeRequest& operator=(const FakeRequest&) = delete;

    EXTENSION_CONTROL_BLOCK& Block() { return ecb; }
    const EXTENSION_CONTROL_BLOCK& Block() const { return ecb; }

    // A request block without a query string at all (lpszQueryString null).
    void DropQueryString() { ecb.lpszQueryString = nullptr; }
    void SetPathInfo(std::string path);
    // The URL path under which the web server reaches the module, its
    // SCRIPT_NAME; "/varnholt" unless set. "" answers as a server without it.
    void SetScriptName(std::string path) { scriptName = std::move(path); }

    // The logged-on account the web server names for the request.
    std::string UserName = "Administrator";
    // The record of recent creations that the web server keeps for all its
    // requests, as one server does; null: a server that keeps none.
    static varnholt::host::CCreationRecord* ServerCreations;

    // What the module sent.
    int HeaderCalls = 0;
    std::string StatusLine;
    bool HeaderTextGiven = false;
    std::string HeaderText;
    std::vector<std::string> Writes;

    // Everything after the header call, concatenated: "\r\n" then the body.
    std::string Written() const;
    // The body: what follows the blank line.
    std::string Body() const;

    // Failure injection.
    bool FailHeader = false;
    unsigned HeaderFailureError = 0;
    int FailWriteNumber = -1; // the 0-based WriteClient call that fails
    bool FailRead = false;

private:
    static BOOL ReadClient(HCONN conn, LPVOID buffer, LPDWORD size);
    static BOOL WriteClient(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD flags);
    static BOOL ServerSupportFunction(HCONN conn, DWORD request, LPVOID buffer, LPDWORD size,
                                      LPDWORD dataType);
    static BOOL GetServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size);

    std::string method;
    std::string queryString;
    std::string pathInfo;
    std::string scriptName = "/varnholt";
    std::string body;
    std::size_t readPosition;
    std::size_t readChunk;
    varnholt::host::CCreationRecord::Clock::time_point started;
    EXTENSION_CONTROL_BLOCK ecb{};
};
