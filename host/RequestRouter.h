// What the host does with a request, apart from the HTTP library: the
// decisions it can take from the head alone (405, redirect, 404, 413, the
// cross-site guard, the gate), and the call of the module once the body is in.
#pragma once

#include "host/CreationRecord.h"
#include "host/CrossSiteGuard.h"
#include "host/HttpMessage.h"
#include "host/PageCache.h"
#include "host/RequestGate.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Declared in platform/isapi/Isapi.h, which this header leaves out: a web
// server whose own headers define TRUE and FALSE as macros (Apache's) can
// route requests without seeing the extension interface.
struct EXTENSION_CONTROL_BLOCK;

namespace varnholt::host
{

// HttpExtensionProc: returns an HSE_STATUS_* (a DWORD).
using ExtensionProc = std::function<std::uint32_t(EXTENSION_CONTROL_BLOCK*)>;

struct CHeadDecision
{
    // Set when the host answers without the module; the body is then not read.
    std::optional<CHttpResponse> response;
    // For a request that goes on to the module.
    CAdmission admission;
};

struct CModuleAnswer
{
    CHttpResponse response; // finished: the host's headers are on it
    unsigned loggedStatus;  // what the module left in dwHttpStatusCode, or the status sent
    bool fromModule;        // false: the host refused the request before the module ran
    // A page the cache kept, shared instead of copied into response (which
    // then stays empty): a web server sends its bytes from there.
    std::shared_ptr<const CKeptPage> kept;

    // The answer to send: the kept page's, or response.
    const CHttpResponse& Response() const { return kept ? kept->response : response; }
};

// The request target as a log may show it. A query can hold a password
// (ChangePassword and CheckPassword sent by GET), which only the module can
// tell: the query is shown only for a request the module answered, and not
// for its 405, which is its answer to a password in a URL. Requests that the
// host or the web server refused first (400, 401, 403, 429, ...) are logged
// with their path alone.
std::string LoggableTarget(const std::string& rawTarget, bool moduleAnswered, unsigned status);

// The path of the health check: GET and HEAD without logon, 200 while the
// account store answers, 503 when it does not; nothing more is told.
inline constexpr const char* kHealthPath = "/healthz";

class CRequestRouter
{
public:
    // The gate, the module and the record must outlive the router.
    // publicOrigin: the origin the browser sees, when a proxy in front of the
    // server names it otherwise (empty: the server's own scheme and the
    // request's Host). creations: the server's record of recent creations,
    // which every process of the server shares (null: none). storeAnswers:
    // the health check's question (empty: the server has no health check).
    // pages: the cache of whole pages in front of the module (null: none).
    CRequestRouter(std::string mount, std::size_t maxBody, IRequestGate& gate,
                   ExtensionProc extensionProc, std::string publicOrigin = {},
                   CCreationRecord* creations = nullptr, std::function<bool()> storeAnswers = {},
                   CPageCache* pages = nullptr);

    // head has no body yet. An answer here is not finished: the caller passes
    // it through FinishResponse.
    CHeadDecision Route(const CHttpRequest& head) const;

    // The request with its whole body, at most the limit. Calls the module
    // inside the gate's scope; a module that sent nothing gets the host's 500.
    // A body with a zero byte is refused with 400 before the module runs.
    // A page that the cache holds for the request is answered from there,
    // as the module answered it, without calling the module.
    CModuleAnswer Dispatch(CHttpRequest& request, const CAdmission& admission) const;

    std::size_t MaxBody() const { return m_maxBody; }

private:
    CHttpResponse HealthAnswer(const CHttpRequest& head) const;

    COwnOrigin m_own; // its mount is the router's
    std::size_t m_maxBody;
    IRequestGate& m_gate;
    ExtensionProc m_extensionProc;
    CCreationRecord* m_creations;
    std::function<bool()> m_storeAnswers;
    CPageCache* m_pages;
};

} // namespace varnholt::host
