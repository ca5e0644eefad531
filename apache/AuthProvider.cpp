#include "apache/AuthProvider.h"

#include "apache/ApacheModule.h"
#include "apache/ChildLife.h"
#include "apache/Handler.h"
#include "apache/RequestState.h"
#include "host/HostResponses.h"
#include "logon/BasicCredentials.h"

#include <apr_strings.h>
#include <http_core.h>
#include <string>
#include <strings.h>

namespace varnholt::apache
{

namespace
{

// A refusal that asking again cannot fix (a disabled, locked-out or
// must-change account, the throttle) keeps the status mod_auth_basic gives
// every refusal, 401, but shows the host's page that says why, titled by that
// status, with the host's headers (Retry-After of the throttle).
void ShowWhy(request_rec* r, const host::CAdmission& refusal)
{
    const host::CHttpResponse page =
        host::HostPageResponse(HTTP_UNAUTHORIZED, "401 Unauthorized", refusal.refusalReason);
    // Apache 2.4 marks a text that is neither a URL nor a path as a message
    // itself (a leading quote, which it drops as it sends the text); a quote
    // of ours would be sent. The page begins with "<html>", neither.
    ap_custom_response(r, HTTP_UNAUTHORIZED, apr_pstrdup(r->pool, page.body.c_str()));
    for (const auto& [name, value] : refusal.refusal->headers)
    {
        if (strcasecmp(name.c_str(), "WWW-Authenticate") != 0)
            apr_table_set(r->err_headers_out, name.c_str(), value.c_str());
    }
}

authn_status Refused(request_rec* r, const char* user, const host::CAdmission& refusal)
{
    const host::CHttpResponse& page = *refusal.refusal;
    const char* name = ap_escape_logitem(r->pool, user);
    if (page.status == HTTP_INTERNAL_SERVER_ERROR)
    {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "user %s: %s", name,
                      refusal.refusalReason.c_str());
        return AUTH_GENERAL_ERROR;
    }
    // mod_auth_basic logs a wrong password itself.
    if (page.status != HTTP_UNAUTHORIZED)
    {
        ap_log_rerror(APLOG_MARK, APLOG_NOTICE, 0, r, "user %s: %s", name,
                      refusal.refusalReason.c_str());
        ShowWhy(r, refusal);
    }
    return AUTH_DENIED;
}

authn_status CheckPassword(request_rec* r, const char* user, const char* password)
{
    CChildState* child = Child();
    if (!child)
    {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "AuthBasicProvider %s: %s", kProviderName,
                      ChildProblem().c_str());
        return AUTH_GENERAL_ERROR;
    }
    const host::CBasicCredentials credentials{user ? user : "", password ? password : ""};
    if (!host::AreAcceptableCredentials(credentials))
        return AUTH_DENIED;
    // A thread of Apache's serves this one connection: the password check of
    // a logon the cache does not know runs here.
    host::CAdmission admission = host::SettledHere(
        child->Gate().AdmitCredentials(r->useragent_ip ? r->useragent_ip : "", credentials));
    // The page that changes a password that must change belongs to the
    // module's location; every other location the provider guards refuses.
    if (admission.answer && !IsForTheModule(r))
        return Refused(r, user, host::RefusePasswordMustChange());
    if (admission.refusal)
        return Refused(r, user, admission);
    CRequestState& state = StateOf(r);
    state.logon = std::move(admission);
    state.logonUser = credentials.userName;
    return AUTH_GRANTED;
}

} // namespace

const authn_provider kAuthProvider = {&CheckPassword, nullptr};

} // namespace varnholt::apache
