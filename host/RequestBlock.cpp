/*
 * Presents one buffered HTTP request to an ISAPI module as an extension control block. The
 * constructor points the block's fields into the request and stores the object itself as the
 * connection handle, from which the static callbacks find their way back to it. Variables are
 * answered from a table and then from the request's headers, the body is handed out from memory,
 * and output goes to the response collector. Two further requests reach the server's record of
 * recent creations.
 */
#include "host/RequestBlock.h"

#include "platform/isapi/LastError.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace varnholt::host
{

namespace
{

// The interface version these declarations describe.
constexpr DWORD kServerInterfaceVersion = 0x00040000;

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// "example.org:8080" -> "example.org", "[::1]:8080" -> "[::1]".
std::string HostWithoutPort(const std::string& host)
{
    // A colon counts as the port's only after the last bracket: in "[::1]" the last colon is at 3
    // and the bracket at 4, so the text stays whole, while "[::1]:8080" is cut at 5.
    const auto bracket = host.rfind(']');
    const auto colon = host.rfind(':');
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket))
        return host;
    return host.substr(0, colon);
}

// "HTTP_USER_AGENT" names the header "User-Agent".
bool MatchesHeaderVariable(const std::string& header, const std::string& variableSuffix)
{
    // Equal lengths are enough to start with, since '-' becomes '_' one for one.
    if (header.size() != variableSuffix.size())
        return false;
    for (std::size_t i = 0; i < header.size(); ++i)
    {
        const char h = header[i] == '-' ? '_' : static_cast<char>(std::toupper(header[i]));
        if (h != std::toupper(static_cast<unsigned char>(variableSuffix[i])))
            return false;
    }
    return true;
}

using VariableReader = std::string (*)(const CRequestBlock& block);

struct CServerVariable
{
    const char* name;
    VariableReader read;
};

// The names are unique, so their order does not matter. The lambdas capture nothing, which lets
// them convert to plain function pointers.
const CServerVariable kServerVariables[] = {
    {"AUTH_USER", [](const CRequestBlock& b) { return b.UserName(); }},
    {"REMOTE_USER", [](const CRequestBlock& b) { return b.UserName(); }},
    {"REMOTE_ADDR", [](const CRequestBlock& b) { return b.Request().remoteAddress; }},
    {"SERVER_NAME",
     [](const CRequestBlock& b)
     {
         // Without a Host header, or with an empty one, the server's own address stands in.
         const std::string* host = FindHeader(b.Request().headers, "Host");
         return host && !host->empty() ? HostWithoutPort(*host) : b.Request().serverAddress;
     }},
    {"SERVER_PORT", [](const CRequestBlock& b) { return std::to_string(b.Request().serverPort); }},
    {"HTTPS",
     [](const CRequestBlock& b) { return std::string(b.Request().secure ? "on" : "off"); }},
    {"CONTENT_TYPE",
     [](const CRequestBlock& b)
     {
         const std::string* type = FindHeader(b.Request().headers, "Content-Type");
         return type ? *type : std::string();
     }},
    {"CONTENT_LENGTH",
     [](const CRequestBlock& b) { return std::to_string(b.Request().body.size()); }},
    {"REQUEST_METHOD", [](const CRequestBlock& b) { return b.Request().method; }},
    {"QUERY_STRING", [](const CRequestBlock& b) { return b.Request().queryString; }},
    {"PATH_INFO", [](const CRequestBlock& b) { return b.Request().path; }},
    {"SCRIPT_NAME", [](const CRequestBlock& b) { return b.ScriptName(); }},
    {"SERVER_PROTOCOL", [](const CRequestBlock& b) { return b.Request().protocol; }},
};

} // namespace

CRequestBlock::CRequestBlock(CHttpRequest& request, std::string userName, std::string scriptName,
                             CResponseCollector& collector, CCreationRecord* creations)
    : m_request(request), m_userName(std::move(userName)), m_scriptName(std::move(scriptName)),
      m_collector(collector), m_creations(creations), m_started(request.arrived),
      m_bodyRead(std::min(request.body.size(), kBodyReadAhead))
{
    if (const std::string* type = FindHeader(request.headers, "Content-Type"))
        m_contentType = *type;

    // The block holds bare pointers into the request's strings and into this object, and ConnID is
    // this object's address. That is why the class cannot be copied and the strings must stay
    // unchanged.
    m_block.cbSize = sizeof m_block;
    m_block.dwVersion = kServerInterfaceVersion;
    m_block.ConnID = this;
    m_block.dwHttpStatusCode = 0;
    m_block.lpszMethod = m_request.method.data();
    m_block.lpszQueryString = m_request.queryString.data();
    m_block.lpszPathInfo = m_request.path.data();
    m_block.lpszPathTranslated = m_pathTranslated.data();
    // The body limit keeps the length within 32 bits.
    m_block.cbTotalBytes = static_cast<DWORD>(m_request.body.size());
    // m_bodyRead already counts these bytes, so ReadClient goes on behind them: of a body of 60000
    // bytes, 49152 are offered here and 10848 remain.
    m_block.cbAvailable = static_cast<DWORD>(m_bodyRead);
    m_block.lpbData = reinterpret_cast<LPBYTE>(m_request.body.data());
    // Points at the object's own copy, so a request without the header gives an empty string and
    // not null.
    m_block.lpszContentType = m_contentType.data();
    m_block.GetServerVariable = &CRequestBlock::GetServerVariable;
    m_block.WriteClient = &CRequestBlock::WriteClient;
    m_block.ReadClient = &CRequestBlock::ReadClient;
    m_block.ServerSupportFunction = &CRequestBlock::ServerSupportFunction;
}

std::optional<std::string> CRequestBlock::ServerVariable(const std::string& name) const
{
    for (const auto& variable : kServerVariables)
    {
        if (strcasecmp(variable.name, name.c_str()) == 0)
            return variable.read(*this);
    }
    // Reached only when the table has no such name. A bare "HTTP_" names no header, and of
    // repeated headers the first one answers.
    constexpr std::string_view prefix = "HTTP_";
    if (name.size() > prefix.size() && strncasecmp(name.c_str(), prefix.data(), prefix.size()) == 0)
    {
        const std::string suffix = name.substr(prefix.size());
        for (const auto& [header, value] : m_request.headers)
        {
            if (MatchesHeaderVariable(header, suffix))
                return value;
        }
    }
    return std::nullopt;
}

BOOL CRequestBlock::GetServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size)
{
    if (!conn || !name || !size)
        return Fail(kErrorInvalidParameter);
    const auto value = From(conn).ServerVariable(name);
    if (!value)
        return Fail(kErrorInvalidIndex);
    // The terminating zero counts too: "off" needs 4 bytes.
    const DWORD needed = static_cast<DWORD>(value->size() + 1);
    // A null buffer is a way to ask for the length: the call fails, but size then tells how much
    // to provide.
    if (!buffer || *size < needed)
    {
        *size = needed;
        return Fail(kErrorInsufficientBuffer);
    }
    std::memcpy(buffer, value->c_str(), needed);
    *size = needed;
    return TRUE;
}

BOOL CRequestBlock::WriteClient(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD /*flags*/)
{
    // A null buffer is accepted only for a write of no bytes.
    if (!conn || !bytes || (!buffer && *bytes != 0))
        return Fail(kErrorInvalidParameter);
    // Collected in memory: every write is synchronous and complete.
    From(conn).m_collector.Write(buffer, *bytes);
    return TRUE;
}

BOOL CRequestBlock::ReadClient(HCONN conn, LPVOID buffer, LPDWORD size)
{
    if (!conn || !size || (!buffer && *size != 0))
        return Fail(kErrorInvalidParameter);
    CRequestBlock& block = From(conn);
    const std::string& body = block.m_request.body;
    // Never more than is left. With 10848 bytes remaining, calls for 8192 each get 8192, then
    // 2656, then 0; the end of the body is thus a success with a size of 0, not an error.
    const std::size_t count = std::min<std::size_t>(*size, body.size() - block.m_bodyRead);
    if (count > 0)
        std::memcpy(buffer, body.data() + block.m_bodyRead, count);
    block.m_bodyRead += count;
    *size = static_cast<DWORD>(count);
    return TRUE;
}

BOOL CRequestBlock::ServerSupportFunction(HCONN conn, DWORD request, LPVOID buffer, LPDWORD size,
                                          LPDWORD dataType)
{
    if (!conn)
        return Fail(kErrorInvalidParameter);
    // These two are the host's own requests and take a buffer with its length; for the response
    // header, size is not looked at.
    if (request == HSE_REQ_REMEMBER_CREATION || request == HSE_REQ_CLAIM_REPEATED_CREATION)
        return From(conn).Creation(request, buffer, size);
    if (request != HSE_REQ_SEND_RESPONSE_HEADER)
        return Fail(kErrorInvalidParameter);
    const char* statusLine = buffer ? static_cast<const char*>(buffer) : "200 OK";
    // ISAPI passes the header text of this request through the data type parameter, hence the
    // cast.
    const char* headerText = reinterpret_cast<const char*>(dataType);
    if (!From(conn).m_collector.SendHeader(statusLine, headerText))
        return Fail(kErrorInvalidParameter);
    return TRUE;
}

} // namespace varnholt::host

namespace varnholt::host
{

BOOL CRequestBlock::Creation(DWORD request, LPVOID buffer, LPDWORD size)
{
    // Creations are recorded per logged-on user, so a request without a user name fails just as
    // one without a record does.
    if (!m_creations || !buffer || !size || m_userName.empty())
        return Fail(kErrorInvalidParameter);
    // The account's length comes from size; the buffer need not end in a zero.
    const std::string_view account(static_cast<const char*>(buffer), *size);
    const auto now = CCreationRecord::Clock::now();
    if (request == HSE_REQ_REMEMBER_CREATION)
    {
        m_creations->Remember(m_userName, account, now);
        return TRUE;
    }
    // The claim gets the time the request arrived as well as the present one. FALSE is an answer
    // here, and unlike the failure above it sets no error code of its own.
    return m_creations->ClaimRepeat(m_userName, account, m_started, now) ? TRUE : FALSE;
}

} // namespace varnholt::host
