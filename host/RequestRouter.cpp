/*
 * Takes a request through two steps that share the router's settings and gate. Route judges the
 * head alone and yields either an answer, which the caller still has to finish, or the gate's
 * admission. Dispatch then takes that admission with the whole body and gets the answer from the
 * admission itself, from the page cache or from the module. It looks at neither the refusal nor
 * the deferred part of an admission, so a deferred one must be settled between the two calls.
 */
#include "host/RequestRouter.h"

#include "host/ChangeAudit.h"
#include "host/HostResponses.h"
#include "host/RequestBlock.h"
#include "host/RequestShape.h"
#include "host/ResponseCollector.h"

#include <charconv>
#include <cstdint>
#include <strings.h>

namespace varnholt::host
{

namespace
{

enum class EDeclaredLength
{
    None,
    WithinLimit,
    OverLimit,
    Malformed,
};

// Reads the whole header value as one decimal number. With a maxBody of 1000, "1000" is
// WithinLimit and "1001" OverLimit, while "-5", "12x" and an empty value are Malformed. A merged
// list such as "5, 5" passes HasAmbiguousFraming but is Malformed here, because the parse stops at
// the comma.
EDeclaredLength CheckDeclaredLength(const CHttpRequest& head, std::size_t maxBody)
{
    const std::string* text = FindHeader(head.headers, "Content-Length");
    if (!text)
        return EDeclaredLength::None;
    std::uint64_t length = 0;
    const char* end = text->data() + text->size();
    auto [last, error] = std::from_chars(text->data(), end, length);
    // Tested before the malformed case: a number too large for 64 bits, such as
    // 18446744073709551616, is a length over the limit and gets 413 rather than 400.
    if (error == std::errc::result_out_of_range)
        return EDeclaredLength::OverLimit;
    if (text->empty() || error != std::errc() || last != end)
        return EDeclaredLength::Malformed;
    return length > maxBody ? EDeclaredLength::OverLimit : EDeclaredLength::WithinLimit;
}

// HTTP/1.1 wants exactly one Host (RFC 9112, 3.2); the cross-site guard
// compares Origin with it.
bool HasOneHost(const CHttpRequest& head)
{
    // Any other protocol text passes, whether it comes with no Host or several.
    if (head.protocol != "HTTP/1.1")
        return true;
    int count = 0;
    for (const auto& header : head.headers)
        count += strcasecmp(header.first.c_str(), "Host") == 0;
    return count == 1;
}

} // namespace

std::string LoggableTarget(const std::string& rawTarget, bool moduleAnswered, unsigned status)
{
    if (moduleAnswered && status != 405)
        return rawTarget;
    // Without a "?" find gives npos and substr keeps the whole target; "/a?b=1" becomes "/a".
    return rawTarget.substr(0, rawTarget.find('?'));
}

CRequestRouter::CRequestRouter(std::string mount, std::size_t maxBody, IRequestGate& gate,
                               ExtensionProc extensionProc, std::string publicOrigin,
                               CCreationRecord* creations, std::function<bool()> storeAnswers,
                               CPageCache* pages)
    : m_own{std::move(publicOrigin), std::move(mount)}, m_maxBody(maxBody), m_gate(gate),
      m_extensionProc(std::move(extensionProc)), m_creations(creations),
      m_storeAnswers(std::move(storeAnswers)), m_pages(pages)
{
}

// The health check's answer: no logon, no account, no detail of the store.
CHttpResponse CRequestRouter::HealthAnswer(const CHttpRequest& head) const
{
    if (!HasOneHost(head) || HoldsZeroByte(head) || HasAmbiguousFraming(head))
        return HostErrorResponse(400);
    if (head.method != "GET" && head.method != "HEAD")
    {
        // The host's ordinary 405 is reused, but an Allow header on it is rewritten, since this
        // path serves HEAD and not POST.
        CHttpResponse refusal = HostErrorResponse(405);
        for (auto& [name, value] : refusal.headers)
        {
            if (name == "Allow")
                value = "GET, HEAD";
        }
        return refusal;
    }
    CHttpResponse answer;
    // Asked once for each answer, so that status and body cannot contradict each other.
    const bool answers = m_storeAnswers();
    answer.status = answers ? 200 : 503;
    answer.body = answers ? "ok\n" : "unavailable\n";
    answer.headers.emplace_back("Content-Type", "text/plain; charset=us-ascii");
    return answer;
}

CHeadDecision CRequestRouter::Route(const CHttpRequest& head) const
{
    // Comes before the method check, which would refuse HEAD. Without a store question the path
    // has no special meaning and goes through the checks below like any other.
    if (head.path == kHealthPath && m_storeAnswers)
        return {HealthAnswer(head), {}};
    // HTTP methods are case-sensitive; the module would take "get" for GET,
    // but the host answers only the two methods it serves.
    if (head.method != "GET" && head.method != "POST")
        return {HostErrorResponse(405), {}};
    // Must precede the length check: once differing Content-Length values are refused, the single
    // header that FindHeader returns speaks for all of them.
    if (!HasOneHost(head) || HoldsZeroByte(head) || HasAmbiguousFraming(head))
        return {HostErrorResponse(400), {}};
    if (head.path == "/")
        return {MainMenuRedirect(m_own.mount), {}};
    if (head.path != m_own.mount)
        return {HostErrorResponse(404), {}};
    switch (CheckDeclaredLength(head, m_maxBody))
    {
    case EDeclaredLength::OverLimit:
        return {HostErrorResponse(413), {}};
    case EDeclaredLength::Malformed:
        return {HostErrorResponse(400), {}};
    // A body without a declared length cannot be measured yet, so whoever reads it has to keep to
    // MaxBody; Dispatch does not check the size again.
    case EDeclaredLength::None:
    case EDeclaredLength::WithinLimit:
        break;
    }
    // Before logon: a browser would add the user's credentials on its own.
    if (IsRefusedCrossSite(head, m_own))
        return {HostErrorResponse(403), {}};
    CAdmission admission = m_gate.Admit(head);
    if (admission.refusal)
        return {std::move(admission.refusal), {}};
    return {std::nullopt, std::move(admission)};
}

CModuleAnswer CRequestRouter::Dispatch(CHttpRequest& request, const CAdmission& admission) const
{
    if (request.body.find('\0') != std::string::npos)
    {
        CHttpResponse refusal = HostErrorResponse(400);
        FinishResponse(refusal);
        return {std::move(refusal), 400, false, nullptr};
    }
    // An admission that brings its own answer goes no further: neither the cache nor the gate's
    // Enter nor the module sees the request.
    if (admission.answer)
    {
        const CClientAddressScope origin(request.remoteAddress);
        CHttpResponse answer = admission.answer(request, m_own.mount);
        FinishResponse(answer);
        const unsigned status = answer.status;
        return {std::move(answer), status, false, nullptr};
    }
    std::optional<CPageTicket> ticket;
    if (m_pages)
    {
        // Prepared before the module runs and handed to AfterCall afterwards. An empty ticket
        // skips the lookup, yet AfterCall still hears of the call.
        ticket = m_pages->Prepare(request, admission.identity.get());
        if (ticket)
        {
            if (auto kept = m_pages->Find(*ticket))
            {
                // Read while kept still holds the page, which the next line moves into the answer.
                const unsigned logged = kept->loggedStatus;
                return {{}, logged, true, std::move(kept)};
            }
        }
    }
    CResponseCollector collector;
    CRequestBlock block(request, admission.userName, m_own.mount, collector, m_creations);
    {
        // The inner block ends both scopes as soon as the module returns, the client address first
        // and then the gate's scope, so that collecting and caching the response happen outside
        // them.
        const auto scope = m_gate.Enter(admission);
        const CClientAddressScope origin(request.remoteAddress);
        m_extensionProc(block.Block());
    }
    const unsigned moduleStatus = block.Block()->dwHttpStatusCode;
    std::optional<CHttpResponse> response = collector.Finish(moduleStatus);
    // A module that refused the request without a word (no status, nothing
    // sent) still owes the client an answer.
    if (!response)
        response = HostErrorResponse(500);
    FinishResponse(*response);
    // The module's own status wins in the log even if it sent another: with 500 left in the block
    // and "200 OK" sent, the client gets 200 and the log 500. A 0 in the block logs the status
    // sent.
    const unsigned logged = moduleStatus != 0 ? moduleStatus : response->status;
    if (m_pages)
        m_pages->AfterCall(ticket, request, m_own.mount, *response, logged);
    return {std::move(*response), logged, true, nullptr};
}

} // namespace varnholt::host
