// The gate of a server with logon: HTTP Basic (realm "Varnholt") checked
// through the account API's logon, with a short-lived cache of the logons
// that succeeded and a throttle of wrong passwords that credentials which
// were right before pass at once; the call of the module runs as the
// logged-on account.
#pragma once

#include "host/RequestGate.h"
#include "logon/BasicCredentials.h"
#include "logon/LogonCache.h"
#include "logon/LogonThrottle.h"

#include <chrono>

namespace varnholt::host
{

struct CLogonGateConfig
{
    // A cached logon is checked against the store on every use (its account
    // must be unchanged), so the lifetime only bounds how long a password
    // stays in memory after its last use.
    std::chrono::seconds cacheLifetime{60};
    // How long credentials that logged on stay known as right (without
    // their token), so that the throttle lets their owner through even from
    // an address that a guesser shares.
    std::chrono::seconds credentialMemory{12 * 60 * 60};
    std::size_t cacheCapacity = 4096;
    CLogonThrottleConfig throttle;
};

class CLogonGate final : public IRequestGate
{
public:
    explicit CLogonGate(const CLogonGateConfig& config = {});

    // Refuses with 401 (and WWW-Authenticate) without credentials, with
    // malformed ones or a wrong password; with 403 and a page that says why
    // for an account that is disabled or locked out; with 500 when the store
    // fails. An account whose password must change is admitted with no
    // identity to the host's page that changes it (the admission's answer:
    // FirstLogon.h). Credentials that the cache
    // does not know are checked in the admission's deferred part.
    CAdmission Admit(const CHttpRequest& request) override;
    // The same for credentials that a web server has already taken from the
    // request (they must be AreAcceptableCredentials), from a client at
    // remoteAddress; the refusals and the deferred part are those of Admit.
    CAdmission AdmitCredentials(const std::string& remoteAddress,
                                const CBasicCredentials& credentials);
    // Impersonates the admitted account on the calling thread.
    std::unique_ptr<CCallScope> Enter(const CAdmission& admission) override;

private:
    struct CPendingLogon;
    // The slow part of Admit: the logon itself, with its password hash.
    CAdmission LogOn(CPendingLogon& logon);

    CLogonCache m_cache;
    CLogonThrottle m_throttle;
};

// The refusal of an account whose password must change, where the host's
// page cannot help: another location of a web server that checks its
// passwords with this logon.
CAdmission RefusePasswordMustChange();

// The credentials of the request's one Authorization header; null when it
// has none, two, or one that is not well-formed Basic.
std::optional<CBasicCredentials> RequestCredentials(const CHttpRequest& request);

} // namespace varnholt::host
