#include "apache/Exchange.h"

#include "apache/ApacheModule.h"
#include "host/HostResponses.h"
#include "host/HttpMessage.h"

#include <algorithm>
#include <apr_strings.h>
#include <http_core.h>
#include <http_protocol.h>
#include <strings.h>

namespace varnholt::apache
{

namespace
{

int CollectHeader(void* headers, const char* name, const char* value)
{
    static_cast<host::HeaderList*>(headers)->emplace_back(name ? name : "", value ? value : "");
    return 1;
}

bool IsStatus(unsigned status)
{
    return status >= 100 && status <= 599;
}

} // namespace

host::CHttpRequest RequestHead(request_rec* r)
{
    host::CHttpRequest head;
    head.method = r->method ? r->method : "";
    head.path = r->uri ? r->uri : "";
    head.rawTarget = r->unparsed_uri ? r->unparsed_uri : "";
    head.queryString = r->args ? r->args : "";
    head.protocol = r->protocol ? r->protocol : "";
    apr_table_do(CollectHeader, &head.headers, r->headers_in, nullptr);
    // Apache removes a Content-Length that came with Transfer-Encoding, and
    // marks the connection to close, before any module sees the request. The
    // head goes on as the client sent it, so that the rule every host of the
    // module applies to two framings refuses it here too.
    if (host::FindHeader(head.headers, "Transfer-Encoding") &&
        !host::FindHeader(head.headers, "Content-Length") &&
        r->connection->keepalive == AP_CONN_CLOSE)
        head.headers.emplace_back("Content-Length", "(removed by Apache)");
    // Apache stamps the request when it reads its request line.
    const apr_time_t waited = std::max<apr_time_t>(0, apr_time_now() - r->request_time);
    head.arrived = std::chrono::steady_clock::now() - std::chrono::microseconds(waited);
    head.remoteAddress = r->useragent_ip ? r->useragent_ip : "";
    head.serverAddress = r->connection->local_ip ? r->connection->local_ip : "";
    head.serverPort = r->connection->local_addr ? r->connection->local_addr->port : 0;
    // mod_ssl names the scheme of a server that speaks TLS.
    head.secure = strcasecmp(ap_http_scheme(r), "https") == 0;
    return head;
}

std::size_t MaxBody(request_rec* r)
{
    const apr_off_t apacheLimit = ap_get_limit_req_body(r); // 0: none
    if (apacheLimit > 0 && static_cast<std::uint64_t>(apacheLimit) < host::kDefaultMaxBody)
        return static_cast<std::size_t>(apacheLimit);
    return host::kDefaultMaxBody;
}

int ReadBody(request_rec* r, std::size_t maxBody, std::string& body)
{
    const int setup = ap_setup_client_block(r, REQUEST_CHUNKED_DECHUNK);
    if (setup != OK)
        return setup;
    if (!ap_should_client_block(r))
        return OK;
    if (r->remaining > 0)
        body.reserve(std::min<std::size_t>(static_cast<std::size_t>(r->remaining), maxBody));
    char buffer[HUGE_STRING_LEN];
    for (;;)
    {
        // Apache hands over what has arrived, at most the buffer: a body
        // comes in several reads.
        const long count = ap_get_client_block(r, buffer, sizeof buffer);
        if (count == 0)
            return OK;
        if (count < 0)
            return HTTP_BAD_REQUEST;
        if (static_cast<std::size_t>(count) > maxBody - body.size())
        {
            // What is left of the body stays unread: the connection cannot
            // carry another request.
            r->connection->keepalive = AP_CONN_CLOSE;
            return HTTP_REQUEST_ENTITY_TOO_LARGE;
        }
        body.append(buffer, static_cast<std::size_t>(count));
    }
}

void SendResponse(request_rec* r, const host::CHttpResponse& response, unsigned loggedStatus)
{
    r->status = static_cast<int>(response.status);
    r->status_line = response.reason.empty() ? nullptr
                                             : apr_psprintf(r->pool, "%03u %s", response.status,
                                                            response.reason.c_str());
    for (const auto& [name, value] : response.headers)
    {
        if (strcasecmp(name.c_str(), "Content-Type") == 0)
        {
            ap_set_content_type(r, apr_pstrdup(r->pool, value.c_str()));
            continue;
        }
        apr_table_unset(r->err_headers_out, name.c_str());
        apr_table_add(r->headers_out, name.c_str(), value.c_str());
    }
    ap_set_content_length(r, static_cast<apr_off_t>(response.body.size()));
    if (!r->header_only && !response.body.empty())
        ap_rwrite(response.body.data(), static_cast<int>(response.body.size()), r);
    // Once the status is on the wire, the one the module recorded can be
    // the one the access log shows.
    if (IsStatus(loggedStatus) && loggedStatus != response.status)
    {
        ap_rflush(r);
        r->status = static_cast<int>(loggedStatus);
    }
}

void GuardApachesOwnPages(request_rec* r)
{
    for (const auto& [name, value] : host::HostSecurityHeaders())
        apr_table_setn(r->err_headers_out, name, value);
}

} // namespace varnholt::apache
