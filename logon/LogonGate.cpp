#include "logon/LogonGate.h"

#include "host/HostResponses.h"
#include "logon/BasicCredentials.h"
#include "logon/FirstLogon.h"
#include "platform/netapi/AnsiCodePage.h"
#include "platform/netapi/CallerAddress.h"
#include "platform/netapi/Identity.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace varnholt::host
{

namespace
{

struct CLogonRefusal
{
    NET_API_STATUS result;
    unsigned status;
    const char* title;
    const char* text;
};

// A wrong name or password asks the browser for other credentials; an
// account that may not log on at all gets a page that says why, and the
// browser, which cannot fix that by asking again, shows it at once.
const CLogonRefusal kLogonRefusals[] = {
    {ERROR_LOGON_FAILURE, 401, "401 Unauthorized",
     "Logon failed: unknown account name or wrong password."},
    {ERROR_ACCOUNT_DISABLED, 403, "403 Forbidden", "Logon refused: this account is disabled."},
    {ERROR_ACCOUNT_LOCKED_OUT, 403, "403 Forbidden",
     "Logon refused: this account is locked out after too many wrong passwords. Try again "
     "later, or ask an administrator to unlock it."},
    {ERROR_PASSWORD_MUST_CHANGE, 403, "403 Forbidden",
     "Logon refused: the password of this account must be changed first. Ask an administrator "
     "to set a new one."},
};

// The right password of an account whose password must change: the host's
// page asks for a new one, as that account and for nothing else.
CAdmission FirstLogon(const std::string& userName)
{
    CAdmission admission;
    admission.userName = userName;
    admission.answer = [userName](const CHttpRequest& request, const std::string& mount)
    { return AnswerFirstLogon(request, userName, mount); };
    return admission;
}

constexpr const char* kChallenge = "Basic realm=\"Varnholt\"";

CHttpResponse Challenge(const char* text)
{
    CHttpResponse response = HostPageResponse(401, "401 Unauthorized", text);
    response.headers.emplace_back("WWW-Authenticate", kChallenge);
    return response;
}

CAdmission Refuse(CHttpResponse response, std::string reason)
{
    CAdmission admission;
    admission.refusal = std::move(response);
    admission.refusalReason = std::move(reason);
    return admission;
}

CAdmission RefuseWithChallenge(const char* text)
{
    return Refuse(Challenge(text), text);
}

CAdmission RefuseLogon(NET_API_STATUS result)
{
    const auto* refusal =
        std::find_if(std::begin(kLogonRefusals), std::end(kLogonRefusals),
                     [result](const CLogonRefusal& row) { return row.result == result; });
    if (refusal == std::end(kLogonRefusals))
        return Refuse(HostErrorResponse(500),
                      "the account store failed the logon (result " + std::to_string(result) + ")");
    if (refusal->status == 401)
        return RefuseWithChallenge(refusal->text);
    return Refuse(HostPageResponse(refusal->status, refusal->title, refusal->text), refusal->text);
}

// Answered at once: the client waits, not a worker thread.
CAdmission SlowDown(std::chrono::steady_clock::duration wait)
{
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
    const std::string text =
        "Too many wrong passwords. Try again in " + std::to_string(seconds) + " seconds.";
    CHttpResponse response = HostPageResponse(429, "429 Too Many Requests", text);
    response.headers.emplace_back("Retry-After", std::to_string(seconds));
    return Refuse(std::move(response), text);
}

CAdmission Admitted(CLogonCache::Token token)
{
    CAdmission admission;
    admission.userName = WideToAnsi(token->UserName());
    admission.identity = std::move(token);
    return admission;
}

// One Authorization header; a second one makes it unclear whose request it is.
const std::string* TheAuthorization(const HeaderList& headers)
{
    const std::string* found = nullptr;
    for (const auto& [name, value] : headers)
    {
        if (strcasecmp(name.c_str(), "Authorization") != 0)
            continue;
        if (found)
            return nullptr;
        found = &value;
    }
    return found;
}

CAdmission Deferred(std::function<CAdmission()> work)
{
    CAdmission admission;
    admission.deferred = std::move(work);
    return admission;
}

class CImpersonatingScope final : public CCallScope
{
public:
    explicit CImpersonatingScope(std::shared_ptr<const CAccountToken> token)
        : m_scope(std::move(token))
    {
    }

private:
    CImpersonationScope m_scope;
};

} // namespace

CLogonGate::CLogonGate(const CLogonGateConfig& config)
    : m_cache(config.cacheLifetime, config.credentialMemory, config.cacheCapacity,
              [](const CAccountToken& token) { return IsTokenCurrent(token); }),
      m_throttle(config.throttle)
{
}

// What the deferred logon needs of the request; the password is wiped, and a
// check that never ran is given back to the throttle, when the last copy of
// the work goes.
struct CLogonGate::CPendingLogon
{
    CBasicCredentials credentials;
    // Who sent them, for whatever checks the password (PAM_RHOST).
    std::string remoteAddress;
    // Credentials that were right before pass the throttle uncounted.
    bool succeededBefore = false;
    CLogonThrottle::CCheck check;
    ~CPendingLogon() { explicit_bzero(credentials.password.data(), credentials.password.size()); }
};

CAdmission CLogonGate::Admit(const CHttpRequest& request)
{
    const std::string* header = TheAuthorization(request.headers);
    if (!header)
        return RefuseWithChallenge("Please log on with an account of this server.");
    const std::optional<CBasicCredentials> credentials = ParseBasicAuthorization(*header);
    if (!credentials)
        return RefuseWithChallenge("Please log on with an account name and password.");
    return AdmitCredentials(request.remoteAddress, *credentials);
}

CAdmission CLogonGate::AdmitCredentials(const std::string& remoteAddress,
                                        const CBasicCredentials& credentials)
{
    if (CLogonCache::Token token = m_cache.Find(credentials.userName, credentials.password))
        return Admitted(std::move(token));
    auto logon = std::make_shared<CPendingLogon>();
    logon->credentials = credentials;
    logon->remoteAddress = remoteAddress;
    // A guesser cannot present credentials that were right without knowing
    // them, so they are checked at once however busy their address is.
    logon->succeededBefore = m_cache.SucceededBefore(credentials.userName, credentials.password);
    if (!logon->succeededBefore)
    {
        CLogonThrottle::CVerdict verdict = m_throttle.Admit(remoteAddress, credentials.userName);
        if (verdict.wait > CLogonThrottle::Clock::duration::zero())
            return SlowDown(verdict.wait);
        logon->check = std::move(verdict.check);
    }
    return Deferred([this, logon] { return LogOn(*logon); });
}

CAdmission CLogonGate::LogOn(CPendingLogon& logon)
{
    const CBasicCredentials& credentials = logon.credentials;
    AccountTokenPtr token;
    const CCallerAddressScope origin(logon.remoteAddress);
    const NET_API_STATUS result = LogonAccount(DecodeCredentialText(credentials.userName),
                                               DecodeCredentialText(credentials.password), token);
    // A locked-out account does not say whether the password was right, so
    // it counts as a guess; a disabled or must-change one only answers once
    // the password was right, and neither counts nor clears.
    if (result == ERROR_LOGON_FAILURE || result == ERROR_ACCOUNT_LOCKED_OUT)
        logon.check.Failed();
    else if (result == NERR_Success)
        logon.check.Succeeded();
    // Right before, wrong now: the password has changed since.
    if (result == ERROR_LOGON_FAILURE && logon.succeededBefore)
        m_cache.Forget(credentials.userName, credentials.password);
    if (result == ERROR_PASSWORD_MUST_CHANGE)
        return FirstLogon(credentials.userName);
    if (result != NERR_Success)
        return RefuseLogon(result);
    m_cache.Remember(credentials.userName, credentials.password, token);
    return Admitted(std::move(token));
}

std::unique_ptr<CCallScope> CLogonGate::Enter(const CAdmission& admission)
{
    if (!admission.identity)
        return std::make_unique<CCallScope>();
    return std::make_unique<CImpersonatingScope>(admission.identity);
}

CAdmission RefusePasswordMustChange()
{
    return RefuseLogon(ERROR_PASSWORD_MUST_CHANGE);
}

std::optional<CBasicCredentials> RequestCredentials(const CHttpRequest& request)
{
    const std::string* header = TheAuthorization(request.headers);
    if (!header)
        return std::nullopt;
    return ParseBasicAuthorization(*header);
}

} // namespace varnholt::host
