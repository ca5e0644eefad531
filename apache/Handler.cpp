#include "apache/Handler.h"

#include "apache/ApacheModule.h"
#include "apache/ChildLife.h"
#include "apache/Exchange.h"
#include "apache/Mount.h"
#include "apache/RequestState.h"
#include "apache/ServerSetup.h"
#include "apache/Settings.h"
#include "host/HostResponses.h"
#include "host/RequestRouter.h"

#include <algorithm>
#include <ap_expr.h>
#include <apr_strings.h>
#include <cstring>
#include <http_core.h>
#include <http_protocol.h>
#include <strings.h>

namespace varnholt::apache
{

namespace
{

} // namespace

// The core sets the handler from SetHandler only after authentication; the
// checks before it evaluate SetHandler the same way.
bool IsForTheModule(request_rec* r)
{
    const auto* core =
        static_cast<const core_dir_config*>(ap_get_core_module_config(r->per_dir_config));
    if (!core || !core->expr_handler)
        return false;
    const char* error = nullptr;
    const char* handler = ap_expr_str_exec(r, core->expr_handler, &error);
    return !error && handler && strcasecmp(handler, kHandlerName) == 0;
}

namespace
{

// The request's path as the error log may hold it: the client chose it.
const char* LoggedPath(request_rec* r)
{
    return ap_escape_logitem(r->pool, r->uri);
}

void Answer(request_rec* r, host::CHttpResponse response)
{
    host::FinishResponse(response);
    const unsigned status = response.status;
    SendResponse(r, response, status);
}

void AnswerUnconfigured(request_rec* r, const char* problem)
{
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "%s: %s", LoggedPath(r), problem);
    Answer(r, host::HostErrorResponse(500));
}

constexpr const char* kNotAMount = "SetHandler varnholt belongs in a <Location PATH> whose PATH is "
                                   "the module's URL, such as /varnholt, and not /";

host::CHeadDecision RouteHead(request_rec* r, const char* mount, const host::CHttpRequest& head)
{
    // Nobody is admitted here: Apache authenticates afterwards.
    host::COpenGate nobody;
    const host::CRequestRouter router(mount, MaxBody(r), nobody, nullptr, Settings().publicOrigin);
    return router.Route(head);
}

host::CAdmission Refusal(const char* text)
{
    host::CAdmission refusal;
    refusal.refusal = host::HostPageResponse(403, "403 Forbidden", text);
    refusal.refusalReason = text;
    return refusal;
}

// The identity of the account that Apache authenticated: the provider's
// logon when it made one, otherwise a logon with the Basic credentials that
// Apache checked (the embedded store and a Samba domain both want the
// password). Never an identity without a logon of the account.
host::CAdmission AdmitApacheUser(request_rec* r, const host::CHttpRequest& request,
                                 host::CLogonGate& gate)
{
    if (!r->user)
    {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                      "%s: no authenticated user; the location needs AuthType Basic, "
                      "AuthBasicProvider varnholt and Require valid-user",
                      LoggedPath(r));
        return Refusal("Nobody is logged on, and this server lets nobody in without a logon.");
    }
    const CRequestState& state = StateOf(r);
    // The provider's logon, or its first logon of an account whose password
    // must change, which the host's page answers.
    if ((state.logon.identity || state.logon.answer) && state.logonUser == r->user)
        return state.logon;
    const auto credentials = host::RequestCredentials(request);
    if (!credentials || credentials->userName != r->user)
        return Refusal("This server acts as the account that logged on and needs its password for "
                       "that: log on with the account's name and password (AuthType Basic).");
    return host::SettledHere(gate.AdmitCredentials(request.remoteAddress, *credentials));
}

void SendRefusal(request_rec* r, host::CAdmission refusal)
{
    ap_log_rerror(APLOG_MARK, APLOG_NOTICE, 0, r, "user %s: refused: %s",
                  r->user ? ap_escape_logitem(r->pool, r->user) : "-",
                  refusal.refusalReason.c_str());
    host::CHttpResponse& response = *refusal.refusal;
    if (response.status == HTTP_UNAUTHORIZED)
    {
        // The challenge of the location's own AuthType and AuthName.
        std::erase_if(response.headers, [](const auto& header)
                      { return strcasecmp(header.first.c_str(), "WWW-Authenticate") == 0; });
        ap_note_auth_failure(r);
    }
    Answer(r, std::move(response));
}

// Apache's access log writes the request line as the client sent it, and a
// query can hold a password that only the module can tell. Until the module
// has answered, the line Apache logs holds the path alone: refusals of the
// host's and Apache's own 401 are logged so.
void HideQueryFromTheLog(request_rec* r, const host::CHttpRequest& head)
{
    const std::string target = host::LoggableTarget(head.rawTarget, false, 0);
    if (target == head.rawTarget || !r->the_request)
        return;
    StateOf(r).requestLine = r->the_request;
    r->the_request =
        apr_pstrcat(r->pool, r->method, " ", target.c_str(), " ", r->protocol, nullptr);
}

// The module's answer: its query goes to the log unless it was refused for
// carrying a password.
void ShowQueryInTheLog(request_rec* r, const host::CHttpRequest& request,
                       const host::CModuleAnswer& answer)
{
    const CRequestState& state = StateOf(r);
    if (state.requestLine && host::LoggableTarget(request.rawTarget, answer.fromModule,
                                                  answer.loggedStatus) == request.rawTarget)
        r->the_request = const_cast<char*>(state.requestLine);
}

unsigned BodyRefusalStatus(int status)
{
    return status == HTTP_REQUEST_ENTITY_TOO_LARGE ? 413 : 400;
}

} // namespace

namespace
{
// Apache's own answer to this request is one of the host's to guard.
bool AnswersForTheModule(request_rec* r)
{
    const bool beforeItsLocation = r->per_dir_config == r->server->lookup_defaults;
    return Settings().HasStore() && (beforeItsLocation || IsForTheModule(r));
}
} // namespace

void GuardErrorPage(request_rec* r)
{
    if (AnswersForTheModule(r))
        GuardApachesOwnPages(r);
}

int GuardRedirectedErrorPage(request_rec* r)
{
    for (request_rec* failed = r->prev; failed != nullptr; failed = failed->prev)
    {
        if (ap_is_HTTP_ERROR(failed->status) && AnswersForTheModule(failed))
        {
            GuardApachesOwnPages(r);
            break;
        }
    }
    return DECLINED;
}

int CheckBeforeLogon(request_rec* r)
{
    if (!IsForTheModule(r))
        return DECLINED;
    // A subrequest would put a page of the module, made with the user's
    // rights, into another page.
    if (r->main)
        return HTTP_FORBIDDEN;
    GuardApachesOwnPages(r);
    const char* mount = MountOf(r);
    if (!mount)
    {
        AnswerUnconfigured(r, kNotAMount);
        return DONE;
    }
    host::CHttpRequest head = RequestHead(r);
    HideQueryFromTheLog(r, head);
    host::CHeadDecision decision = RouteHead(r, mount, head);
    if (decision.response)
    {
        Answer(r, std::move(*decision.response));
        return DONE;
    }
    CRequestState& state = StateOf(r);
    state.routed = true;
    state.head = std::move(head);
    return DECLINED;
}

int HandleRequest(request_rec* r)
{
    if (!r->handler || std::strcmp(r->handler, kHandlerName) != 0)
        return DECLINED;
    if (r->main)
        return HTTP_FORBIDDEN;
    const char* mount = MountOf(r);
    CChildState* child = Child();
    if (!mount || !child)
    {
        AnswerUnconfigured(r, mount ? ChildProblem().c_str() : kNotAMount);
        return OK;
    }
    // Apache may skip the checks before authentication for an internal
    // redirect; the head is then routed here.
    CRequestState& state = StateOf(r);
    host::CHttpRequest request = state.routed ? std::move(state.head) : RequestHead(r);
    if (!state.routed)
    {
        HideQueryFromTheLog(r, request);
        host::CHeadDecision decision = RouteHead(r, mount, request);
        if (decision.response)
        {
            Answer(r, std::move(*decision.response));
            return OK;
        }
    }
    host::CAdmission admission = AdmitApacheUser(r, request, child->Gate());
    if (admission.refusal)
    {
        SendRefusal(r, std::move(admission));
        return OK;
    }
    const std::size_t maxBody = MaxBody(r);
    if (const int read = ReadBody(r, maxBody, request.body); read != OK)
    {
        Answer(r, host::HostErrorResponse(BodyRefusalStatus(read)));
        return OK;
    }
    const host::CRequestRouter router(mount, maxBody, child->Gate(), child->Extension(),
                                      Settings().publicOrigin, &ServerCreations(), {},
                                      &child->Pages());
    host::CModuleAnswer answer = router.Dispatch(request, admission);
    ShowQueryInTheLog(r, request, answer);
    SendResponse(r, answer.Response(), answer.loggedStatus);
    return OK;
}

} // namespace varnholt::apache
