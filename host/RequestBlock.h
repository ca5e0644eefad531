// The request block that the module receives for one HTTP request: its fields
// point into the request, its operations read the buffered body, answer
// server variables and hand what the module sends to a response collector.
#pragma once

#include "host/CreationRecord.h"
#include "host/HttpMessage.h"
#include "host/ResponseCollector.h"
#include "platform/isapi/Isapi.h"

#include <cstddef>
#include <optional>
#include <string>

namespace varnholt::host
{

// How much of the body the block offers at lpbData; the rest goes through
// ReadClient, as a server that reads ahead only so far would hand it over.
inline constexpr std::size_t kBodyReadAhead = 49152;

// Codes the operations leave in the thread's last error when they fail.
inline constexpr DWORD kErrorInvalidParameter = 87;
inline constexpr DWORD kErrorInsufficientBuffer = 122;
inline constexpr DWORD kErrorInvalidIndex = 1413;

class CRequestBlock
{
public:
    // The request, the name and the collector must outlive the block; the
    // request's strings must not change while the module runs. scriptName is
    // the URL path at which the host mounts the module (SCRIPT_NAME): the
    // module keeps no other path for its pages.
    // creations: the server's record of recent creations, or null when it
    // keeps none (a repeated creation is then "already exists").
    CRequestBlock(CHttpRequest& request, std::string userName, std::string scriptName,
                  CResponseCollector& collector, CCreationRecord* creations = nullptr);

    CRequestBlock(const CRequestBlock&) = delete;
    CRequestBlock& operator=(const CRequestBlock&) = delete;

    EXTENSION_CONTROL_BLOCK* Block() { return &m_block; }

    // The value of a server variable (name compared without regard to case),
    // or null when the host knows no such variable.
    std::optional<std::string> ServerVariable(const std::string& name) const;

    const CHttpRequest& Request() const { return m_request; }
    const std::string& UserName() const { return m_userName; }
    const std::string& ScriptName() const { return m_scriptName; }

private:
    static CRequestBlock& From(HCONN conn) { return *static_cast<CRequestBlock*>(conn); }
    static BOOL GetServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size);
    static BOOL WriteClient(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD flags);
    static BOOL ReadClient(HCONN conn, LPVOID buffer, LPDWORD size);
    static BOOL ServerSupportFunction(HCONN conn, DWORD request, LPVOID buffer, LPDWORD size,
                                      LPDWORD dataType);
    BOOL Creation(DWORD request, LPVOID buffer, LPDWORD size);

    EXTENSION_CONTROL_BLOCK m_block{};
    CHttpRequest& m_request;
    std::string m_userName;
    std::string m_scriptName;
    CResponseCollector& m_collector;
    CCreationRecord* m_creations;
    CCreationRecord::Clock::time_point m_started;
    std::string m_contentType;
    std::string m_pathTranslated;
    std::size_t m_bodyRead; // bytes of the body handed over so far
};

} // namespace varnholt::host
