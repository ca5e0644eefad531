// The step between the HTTP request and the module: who is asking, and what
// must hold while the module works on their behalf. Logon plugs in here: a
// gate that checks credentials refuses with its own response (401) or admits
// the caller by name, and opens the impersonation scope around the call.
#pragma once

#include "host/HttpMessage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class CAccountToken;

namespace varnholt::host
{

// Held for exactly the duration of one HttpExtensionProc call.
class CCallScope
{
public:
    virtual ~CCallScope() = default;
};

struct CAdmission
{
    // Set when the gate refuses: the host sends this instead of calling the module.
    std::optional<CHttpResponse> refusal;
    // Why, in the plain words of the refusal's page, for a web server's error
    // log. Names no password.
    std::string refusalReason;
    // The logged-on account; "" for nobody. Reaches AUTH_USER, REMOTE_USER and
    // the access log.
    std::string userName;
    // The logged-on account's identity, which the call runs with; null for
    // nobody.
    std::shared_ptr<const CAccountToken> identity;
    // Set when the gate cannot decide at once (a password to check against
    // its hash): the host runs it away from the threads that serve
    // connections and takes what it returns as the admission. It may run
    // while the gate's other calls do; it must not throw.
    std::function<CAdmission()> deferred;
    // Set when the gate answers the request itself once its body is in,
    // instead of the module (the first logon of an account whose password
    // must change): given the request and the module's mount, it returns
    // the response, not finished. Never set beside an identity.
    std::function<CHttpResponse(const CHttpRequest&, const std::string& mount)> answer;
};

// The admission with its deferred part, if any, run on the calling thread:
// for a web server whose thread serves this one connection, so that nobody
// else waits while it runs.
CAdmission SettledHere(CAdmission admission);

class IRequestGate
{
public:
    virtual ~IRequestGate() = default;
    // Called for every request to the module before its body is handed over.
    virtual CAdmission Admit(const CHttpRequest& request) = 0;
    // Called on the worker thread right before HttpExtensionProc; the scope is
    // destroyed right after it returns. Never null.
    virtual std::unique_ptr<CCallScope> Enter(const CAdmission& admission) = 0;
};

// Admits everybody as nobody, so every account API call is refused. For the
// host's tests of the request path, which need no accounts.
class COpenGate final : public IRequestGate
{
public:
    CAdmission Admit(const CHttpRequest& request) override;
    std::unique_ptr<CCallScope> Enter(const CAdmission& admission) override;
};

} // namespace varnholt::host
