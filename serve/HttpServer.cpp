#include "serve/HttpServer.h"

#include "host/HostResponses.h"
#include "serve/LibraryAnswers.h"
#include "serve/LibraryLog.h"
#include "serve/LibraryResponse.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <microhttpd.h>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace varnholt::host
{

// One request from the moment its request line arrives until the library has
// sent its response (or given up on the connection).
class CHttpServer::CPendingRequest
{
public:
    CPendingRequest(CHttpServer& server, const char* uri)
        : server(server), received(std::time(nullptr)), rawUri(uri)
    {
        request.rawTarget = uri ? uri : "";
        server.RequestStarted();
    }
    ~CPendingRequest() { server.RequestEnded(); }

    CPendingRequest(const CPendingRequest&) = delete;
    CPendingRequest& operator=(const CPendingRequest&) = delete;

    CHttpServer& server;
    std::time_t received;
    // Where the library holds the request target, for the check that it
    // ends where the library's own reading of the line says it does.
    const char* rawUri;
    CHttpRequest request;
    CAdmission admission;
    // While the slow part of the admission runs, the connection is
    // suspended; what it decided waits here for the library's thread.
    bool awaitingAdmission = false;
    std::optional<CAdmission> deferredAdmission;
    std::optional<CHttpResponse> headAnswer; // decided from the head, sent at the end
    bool headDone = false;
    bool bodyTooLarge = false;
    bool answered = false;
    unsigned loggedStatus = 0;
    bool moduleAnswered = false; // the answer is the module's, not the host's
    std::size_t bodyBytes = 0;
    // 414 or 431 when the head is over the server's limit, else 0.
    unsigned oversizedHead = 0;
};

namespace
{

// What the host keeps of a connection: since when a request on it can have
// been sent. That is when the connection was made, and after each answer on
// it, when the answer was done. Requests that arrive together are stamped
// together, however long they wait for one of the library's threads. And
// where its head deadline is kept.
struct CConnectionClock
{
    std::chrono::steady_clock::time_point readyFrom = std::chrono::steady_clock::now();
    // Its entry in the server's head deadlines; null when it goes unwatched.
    CHeadDeadlines::CConnection* deadline = nullptr;
    // The request whose line has arrived and that is not completed yet (a
    // CPendingRequest). The library closes some connections whose head it
    // cannot read without reporting their request completed: the
    // connection's end then ends the request.
    void* openRequest = nullptr;
    // The server whose connection it is (a CHttpServer).
    void* server = nullptr;
};

CConnectionClock* ClockOf(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<CConnectionClock*>(info->socket_context) : nullptr;
}

// What inet_ntop writes for IPv4, without the sprintf it writes it with,
// which showed on every request.
std::string DottedQuad(const in_addr& address)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address.s_addr);
    // At most 15 characters: the string's own buffer holds them.
    std::string text;
    for (int i = 0; i < 4; ++i)
    {
        if (i > 0)
            text += '.';
        char digits[3];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, unsigned{bytes[i]}).ptr);
    }
    return text;
}

std::string NumericAddress(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (!address)
        return "";
    if (address->sa_family == AF_INET)
        return DottedQuad(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    return text;
}

// The headers as the library read them, and whether each one ends where its
// line ends. The library splits the head into lines in its own buffer, turns
// each colon and line end into a zero byte, and hands out names and values as
// zero-terminated texts: a zero byte sent inside a value would cut it short,
// and a proxy in front of the server would read the header otherwise. Each
// header's name starts one or two bytes (the zeroed CR LF, or LF) after the
// end of the line before; anything else means a line held more than the
// library handed out, or was folded onto the one before (which RFC 9112, 5.2
// lets a server refuse). The last header is followed by its own line end and
// the blank line: at least two zero bytes in a row, where a value cut short
// by a zero byte has the rest of its line. (Of that rest, only what follows
// further zero bytes would go unseen.)
struct CHeaderWalk
{
    HeaderList& headers;
    const char* lineEnd; // where the previous line's text ended
    bool hidden = false;
};

MHD_Result CollectHeader(void* cls, MHD_ValueKind /*kind*/, const char* key, std::size_t keySize,
                         const char* value, std::size_t valueSize)
{
    auto& walk = *static_cast<CHeaderWalk*>(cls);
    walk.headers.emplace_back(key ? std::string(key, keySize) : "",
                              value ? std::string(value, valueSize) : "");
    if (!key || !value)
        return MHD_YES;
    if (walk.lineEnd && key != walk.lineEnd + 1 && key != walk.lineEnd + 2)
        walk.hidden = true;
    // Between the name's zeroed colon and the value only the blanks that the
    // library skipped.
    for (const char* between = key + keySize + 1; between < value; ++between)
    {
        if (*between != ' ' && *between != '\t')
            walk.hidden = true;
    }
    if (value < key + keySize + 1)
        walk.hidden = true;
    walk.lineEnd = value + valueSize;
    return MHD_YES;
}

// A head answered before its body was read leaves that body in the
// connection, so the connection cannot carry another request.
bool DeclaresBody(const CHttpRequest& head)
{
    const std::string* length = FindHeader(head.headers, "Content-Length");
    return (length && *length != "0") || FindHeader(head.headers, "Transfer-Encoding");
}

std::string QueryOf(const std::string& target)
{
    const auto question = target.find('?');
    return question == std::string::npos ? "" : target.substr(question + 1);
}

} // namespace

namespace
{

// Pointers into one request line lie at most this far apart: anything else
// is not one line, and is not compared.
constexpr std::ptrdiff_t kLongestLine = std::ptrdiff_t{1} << 20;

// The method ends at the space after it, which the library turned into a
// zero byte; between that and the target only the further blanks it skips.
// A zero byte sent inside the method would end it early, and the rest of it
// would lie here.
bool MethodHidesBytes(const char* method, const char* rawUri)
{
    if (!method || !rawUri || rawUri <= method || rawUri - method > kLongestLine)
        return false;
    for (const char* at = method + std::strlen(method) + 1; at < rawUri; ++at)
    {
        if (*at != ' ')
            return true;
    }
    return false;
}

// The head ends with the last line's end and the blank line: two to four
// bytes, all of them turned into zero bytes by the library. Anything else
// between the last value the library handed out and the end of the head
// (which it reports) was hidden from it: the rest of a value after a zero
// byte, or a line that begins with a zero byte, which the library takes for
// the blank line. Without the head's size, the two bytes after the value
// are what can be seen: both lie inside the head.
bool TailHidesBytes(const char* lineEnd, const char* method, const MHD_ConnectionInfo* head)
{
    if (!lineEnd)
        return false;
    if (!method || !head)
        return lineEnd[1] != '\0';
    const char* const headEnd = method + head->header_size;
    if (headEnd < lineEnd + 2 || headEnd > lineEnd + 4)
        return true;
    for (const char* at = lineEnd; at < headEnd; ++at)
    {
        if (*at != '\0')
            return true;
    }
    return false;
}

// Over the limit, a request line alone gets 414, a head 431. The line runs
// from the method to the version's end, in the library's read buffer as the
// head does.
unsigned OversizedHeadStatus(const char* method, const char* version,
                             const MHD_ConnectionInfo* head, std::size_t limit)
{
    if (!method || !version || version < method)
        return 0;
    if (static_cast<std::size_t>(version - method) + std::strlen(version) > limit)
        return 414;
    return head && head->header_size > limit ? 431 : 0;
}

} // namespace

struct CHttpServer::CCallbacks
{
    static void NotifyConnection(void* cls, MHD_Connection* connection, void** socketContext,
                                 MHD_ConnectionNotificationCode code)
    {
        CHeadDeadlines& deadlines = static_cast<CHttpServer*>(cls)->m_headDeadlines;
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
        {
            auto* clock = new (std::nothrow) CConnectionClock;
            const MHD_ConnectionInfo* fd =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            if (clock)
                clock->server = cls;
            if (clock && fd)
                clock->deadline = deadlines.Opened(fd->connect_fd);
            *socketContext = clock;
        }
        else if (code == MHD_CONNECTION_NOTIFY_CLOSED)
        {
            auto* clock = static_cast<CConnectionClock*>(*socketContext);
            if (clock)
            {
                deadlines.Closed(clock->deadline);
                std::unique_ptr<CPendingRequest> open(
                    static_cast<CPendingRequest*>(clock->openRequest));
                if (open)
                    LogAnswered(*open);
            }
            delete clock;
            *socketContext = nullptr;
        }
    }

    static CHeadDeadlines::CConnection* DeadlineOf(MHD_Connection* connection)
    {
        const CConnectionClock* clock = ClockOf(connection);
        return clock ? clock->deadline : nullptr;
    }

    static void* UriLog(void* cls, const char* uri, MHD_Connection* connection)
    {
        auto& server = *static_cast<CHttpServer*>(cls);
        server.m_headDeadlines.RequestLine(DeadlineOf(connection));
        try
        {
            auto pending = std::make_unique<CPendingRequest>(server, uri);
            if (CConnectionClock* clock = ClockOf(connection))
            {
                pending->request.arrived = clock->readyFrom;
                // A request line after one that was never completed: that one
                // is over.
                delete static_cast<CPendingRequest*>(clock->openRequest);
                clock->openRequest = pending.get();
            }
            HideQueryFromTheLibrary(uri);
            return pending.release();
        }
        catch (...)
        {
            return nullptr;
        }
    }

    static void Completed(void* cls, MHD_Connection* connection, void** reqCls,
                          MHD_RequestTerminationCode /*reason*/)
    {
        static_cast<CHttpServer*>(cls)->m_headDeadlines.RequestEnded(DeadlineOf(connection));
        if (CConnectionClock* clock = ClockOf(connection))
            clock->readyFrom = std::chrono::steady_clock::now();
        std::unique_ptr<CPendingRequest> pending(static_cast<CPendingRequest*>(*reqCls));
        *reqCls = nullptr;
        if (CConnectionClock* clock = ClockOf(connection);
            clock && clock->openRequest == pending.get())
            clock->openRequest = nullptr;
        if (pending)
            LogAnswered(*pending);
    }

    // The host answered in place of the library: for the request whose line
    // came last on this connection, or, where the library refused the line
    // itself (no such request), for one that the log shows as "-".
    static void LibraryAnswered(MHD_Connection* connection, unsigned status, std::size_t bodyBytes)
    {
        CConnectionClock* clock = ClockOf(connection);
        if (!clock)
            return;
        const MHD_ConnectionInfo* client =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        const std::string address = NumericAddress(client ? client->client_addr : nullptr);
        auto* pending = static_cast<CPendingRequest*>(clock->openRequest);
        if (!pending)
        {
            LogUnreadRequest(*static_cast<CHttpServer*>(clock->server), address, status, bodyBytes);
            return;
        }
        pending->request.remoteAddress = address;
        pending->answered = true;
        pending->loggedStatus = status;
        pending->bodyBytes = bodyBytes;
    }

    static void LogUnreadRequest(CHttpServer& server, const std::string& address, unsigned status,
                                 std::size_t bodyBytes)
    {
        if (!server.m_accessLog)
            return;
        CAccessRecord record;
        record.remoteAddress = address;
        record.received = std::time(nullptr);
        record.method = "-";
        record.target = "-";
        record.protocol = "-";
        record.status = status;
        record.bodyBytes = bodyBytes;
        server.m_accessLog->Record(record);
    }

    static void LogAnswered(const CPendingRequest& pending)
    {
        if (pending.answered && pending.server.m_accessLog)
            pending.server.m_accessLog->Record(Describe(pending));
    }

    static MHD_Result Access(void* /*cls*/, MHD_Connection* connection, const char* url,
                             const char* method, const char* version, const char* uploadData,
                             std::size_t* uploadDataSize, void** reqCls)
    {
        auto* pending = static_cast<CPendingRequest*>(*reqCls);
        if (!pending)
            return MHD_NO; // Out of memory when the request line arrived.
        try
        {
            return Step(*pending, connection, url, method, version, uploadData, uploadDataSize);
        }
        catch (...)
        {
            if (pending->answered)
                return MHD_NO;
            CHttpResponse failure = HostErrorResponse(500);
            FinishResponse(failure);
            return Send(*pending, connection, std::move(failure), 500, true);
        }
    }

private:
    // The host reads the query itself, from the raw target copied above. The
    // library would also split it into one record of its connection pool per
    // "&", and a query of a thousand "&" exhausts the pool: the library then
    // drops its own 431 and leaves the connection hanging until the idle
    // timeout. Right after this call the library ends the target at its "?"
    // and parses what follows up to the next zero byte; a zero byte right
    // behind the "?" leaves it nothing to parse. The target lies in the
    // connection's read buffer, which the library itself writes to.
    static void HideQueryFromTheLibrary(const char* uri)
    {
        if (!uri)
            return;
        if (const char* question = std::strchr(uri, '?'))
            const_cast<char*>(question)[1] = '\0';
    }

    // The target that the library handed to UriLog ends at the first zero
    // byte; the library itself found the target's end, before the version,
    // by its length. When the two differ the target held a zero byte: the
    // rest is put back, so that the host's check of the request sees it.
    static void RestoreCutTarget(CPendingRequest& pending, const char* version)
    {
        CHttpRequest& request = pending.request;
        if (!pending.rawUri || !version)
            return;
        // The version lies behind the target in the same line: anything else
        // (a request line without one) is not compared.
        if (version <= pending.rawUri || version - pending.rawUri > kLongestLine)
            return;
        const char* const targetEnd = version - 1;
        const char* const seenEnd = pending.rawUri + request.rawTarget.size();
        if (seenEnd >= targetEnd)
            return;
        request.rawTarget.push_back('\0');
        request.rawTarget.append(seenEnd + 1, targetEnd);
    }

    static MHD_Result Step(CPendingRequest& pending, MHD_Connection* connection, const char* url,
                           const char* method, const char* version, const char* uploadData,
                           std::size_t* uploadDataSize)
    {
        const CRequestRouter& router = pending.server.m_router;
        if (!pending.headDone)
        {
            CHeadDecision decision;
            if (pending.awaitingAdmission)
            {
                // Resumed: the library asks about the head once more.
                pending.awaitingAdmission = false;
                decision = DecisionOf(std::move(*pending.deferredAdmission));
            }
            else
            {
                ReadHead(pending, connection, url, method, version);
                pending.server.m_headDeadlines.HeadReceived(DeadlineOf(connection),
                                                            DeclaresBody(pending.request));
                decision = pending.oversizedHead
                               ? CHeadDecision{HostErrorResponse(pending.oversizedHead), {}}
                               : router.Route(pending.request);
                if (decision.admission.deferred)
                    return Defer(pending, connection, std::move(decision.admission.deferred));
            }
            pending.headDone = true;
            if (decision.response)
            {
                FinishResponse(*decision.response);
                // The library closes a connection whose response was queued
                // from the head; without a body there is no need to answer
                // that early, and the connection can stay open.
                if (!DeclaresBody(pending.request))
                {
                    pending.headAnswer = std::move(decision.response);
                    return MHD_YES;
                }
                const unsigned status = decision.response->status;
                return Send(pending, connection, std::move(*decision.response), status, true);
            }
            pending.admission = std::move(decision.admission);
            return MHD_YES;
        }
        if (*uploadDataSize > 0)
        {
            Collect(pending, uploadData, *uploadDataSize, router.MaxBody());
            *uploadDataSize = 0;
            return MHD_YES;
        }
        // The whole body is in.
        pending.server.m_headDeadlines.BodyReceived(DeadlineOf(connection));
        if (pending.headAnswer)
        {
            // A request the host could not read as one (400) leaves nothing
            // on its connection worth reading after it.
            const unsigned status = pending.headAnswer->status;
            return Send(pending, connection, std::move(*pending.headAnswer), status, status == 400);
        }
        if (pending.bodyTooLarge)
        {
            CHttpResponse refusal = HostErrorResponse(413);
            FinishResponse(refusal);
            return Send(pending, connection, std::move(refusal), 413, true);
        }
        CModuleAnswer answer = router.Dispatch(pending.request, pending.admission);
        pending.moduleAnswered = answer.fromModule;
        if (answer.kept)
        {
            const CHttpResponse& kept = answer.kept->response;
            const unsigned status = kept.status;
            const std::size_t bodyBytes = kept.body.size();
            return Queue(pending, connection, MakeLibraryResponse(std::move(answer.kept)), status,
                         bodyBytes, answer.loggedStatus, false);
        }
        return Send(pending, connection, std::move(answer.response), answer.loggedStatus, false);
    }

    static CHeadDecision DecisionOf(CAdmission admission)
    {
        if (admission.refusal)
            return {std::move(admission.refusal), {}};
        return {std::nullopt, std::move(admission)};
    }

    static CAdmission Refusal(CHttpResponse response)
    {
        CAdmission admission;
        admission.refusal = std::move(response);
        return admission;
    }

    // Suspends the connection and hands the work to the slow-work threads,
    // which resume it with the admission they decided.
    static MHD_Result Defer(CPendingRequest& pending, MHD_Connection* connection,
                            std::function<CAdmission()> work)
    {
        CHttpServer& server = pending.server;
        pending.awaitingAdmission = true;
        MHD_suspend_connection(connection);
        CSlowWorkPool::CJob job{[&pending, connection, work = std::move(work)]
                                {
                                    CAdmission admission;
                                    try
                                    {
                                        admission = work();
                                    }
                                    catch (...)
                                    {
                                        admission = Refusal(HostErrorResponse(500));
                                    }
                                    Resume(pending, connection, std::move(admission));
                                },
                                [&pending, connection]
                                { Resume(pending, connection, Refusal(HostErrorResponse(503))); }};
        if (!server.m_slowWork.Submit(std::move(job)))
        {
            Resume(pending, connection,
                   Refusal(server.IsShuttingDown() ? HostErrorResponse(503) : HostBusyResponse()));
        }
        return MHD_YES;
    }

    // The last the slow-work thread does with the request: once resumed, it
    // belongs to the library's thread again.
    static void Resume(CPendingRequest& pending, MHD_Connection* connection,
                       CAdmission admission) noexcept
    {
        pending.deferredAdmission = std::move(admission);
        MHD_resume_connection(connection);
    }

    static void ReadHead(CPendingRequest& pending, MHD_Connection* connection, const char* url,
                         const char* method, const char* version)
    {
        CHttpRequest& request = pending.request;
        request.method = method ? method : "";
        request.path = url ? url : "";
        request.protocol = version ? version : "";
        RestoreCutTarget(pending, version);
        request.queryString = QueryOf(request.rawTarget);
        // The request line's text ends right before the version's 8 bytes.
        CHeaderWalk walk{request.headers, version ? version + std::strlen(version) : nullptr};
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &CollectHeader, &walk);
        const MHD_ConnectionInfo* head =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
        request.hiddenBytes = walk.hidden || MethodHidesBytes(method, pending.rawUri) ||
                              TailHidesBytes(walk.lineEnd, method, head);
        pending.oversizedHead =
            OversizedHeadStatus(method, version, head, pending.server.m_maxHeadBytes);
        const MHD_ConnectionInfo* client =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        request.remoteAddress = NumericAddress(client ? client->client_addr : nullptr);
        request.serverAddress = pending.server.m_serverAddress;
        request.serverPort = pending.server.m_boundPort.load();
        request.secure = pending.server.m_secure;
    }

    // A body that outgrows the limit is read to its end and dropped, so that
    // the client, still sending, can be told 413.
    static void Collect(CPendingRequest& pending, const char* data, std::size_t size,
                        std::size_t maxBody)
    {
        std::string& body = pending.request.body;
        if (pending.bodyTooLarge)
            return;
        if (size > maxBody - body.size())
        {
            pending.bodyTooLarge = true;
            std::string().swap(body);
            return;
        }
        body.append(data, size);
    }

    static MHD_Result Send(CPendingRequest& pending, MHD_Connection* connection,
                           CHttpResponse response, unsigned loggedStatus, bool closeAfter)
    {
        const std::size_t bodyBytes = response.body.size();
        return Queue(pending, connection, MakeLibraryResponse(response), response.status, bodyBytes,
                     loggedStatus, closeAfter);
    }

    static MHD_Result Queue(CPendingRequest& pending, MHD_Connection* connection,
                            ResponseHandle handle, unsigned status, std::size_t bodyBytes,
                            unsigned loggedStatus, bool closeAfter)
    {
        if (!handle)
            return MHD_NO;
        if (closeAfter || pending.server.IsShuttingDown())
            MHD_add_response_header(handle.get(), MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result queued = QueueHostResponse(connection, status, handle.get());
        if (queued == MHD_YES)
        {
            pending.answered = true;
            pending.loggedStatus = loggedStatus;
            pending.bodyBytes = bodyBytes;
        }
        return queued;
    }

    static CAccessRecord Describe(const CPendingRequest& pending)
    {
        const CHttpRequest& request = pending.request;
        const std::string* referer = FindHeader(request.headers, "Referer");
        const std::string* agent = FindHeader(request.headers, "User-Agent");
        CAccessRecord record;
        record.remoteAddress = request.remoteAddress;
        record.userName = pending.admission.userName;
        record.received = pending.received;
        // The library answers some requests before it hands over their
        // method and version.
        record.method = request.method.empty() ? "-" : request.method;
        record.target =
            LoggableTarget(request.rawTarget, pending.moduleAnswered, pending.loggedStatus);
        record.protocol = request.protocol.empty() ? "-" : request.protocol;
        record.status = pending.loggedStatus;
        record.bodyBytes = pending.bodyBytes;
        record.referer = referer ? *referer : "";
        record.userAgent = agent ? *agent : "";
        return record;
    }
};

void CHttpServer::CStopDaemon::operator()(MHD_Daemon* daemon) const
{
    MHD_stop_daemon(daemon);
}

CHttpServer::CHttpServer(const CHttpServerConfig& config, const CRequestRouter& router,
                         CAccessLog* accessLog)
    : m_router(router), m_accessLog(accessLog), m_address(config.listen),
      m_serverAddress(m_address.Host()), m_drainTimeout(config.drainTimeout),
      m_maxHeadBytes(config.maxHeadBytes), m_secure(!config.tlsCertificatePem.empty()),
      m_tlsCertificatePem(config.tlsCertificatePem), m_tlsKeyPem(config.tlsKeyPem),
      m_headDeadlines(config.headTimeout, std::chrono::seconds(config.idleTimeoutSeconds)),
      m_slowWork(config.slowThreads, config.maxWaitingSlowWork)
{
    // ITC lets the pool be quiesced at shutdown and wakes it for a resumed
    // connection. Poll, not epoll: the library's epoll loop is edge-triggered
    // and reads once per edge, so a client that sends part of a head and
    // closes at once (both in one edge) leaves a connection whose end
    // nobody sees until its timeout; poll reports the end again.
    unsigned flags =
        MHD_USE_POLL_INTERNAL_THREAD | MHD_USE_ITC | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (m_address.IsIPv6())
        flags |= MHD_USE_IPv6;
    std::vector<MHD_OptionItem> tls;
    if (m_secure)
    {
        if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES)
            throw std::runtime_error("this libmicrohttpd was built without TLS");
        flags |= MHD_USE_TLS;
        tls.push_back(
            {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_tlsCertificatePem.c_str())});
        tls.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_tlsKeyPem.c_str())});
    }
    tls.push_back({MHD_OPTION_END, 0, nullptr});
    // A pool of one is the daemon's own thread.
    const unsigned poolSize = config.threads > 1 ? config.threads : 0;
    errno = 0;
    ObserveLibraryAnswers(&CCallbacks::LibraryAnswered);
    m_daemon.reset(MHD_start_daemon(
        flags, static_cast<std::uint16_t>(m_address.Port()), nullptr, nullptr, &CCallbacks::Access,
        this,
        // First, so that every message of the library comes to it.
        MHD_OPTION_EXTERNAL_LOGGER, static_cast<MHD_LogCallback>(&LogLibraryMessage), nullptr,
        MHD_OPTION_SOCK_ADDR, m_address.SocketAddress(), MHD_OPTION_THREAD_POOL_SIZE, poolSize,
        MHD_OPTION_CONNECTION_TIMEOUT, config.idleTimeoutSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, config.connectionMemory, MHD_OPTION_URI_LOG_CALLBACK,
        &CCallbacks::UriLog, this, MHD_OPTION_NOTIFY_COMPLETED, &CCallbacks::Completed, this,
        MHD_OPTION_NOTIFY_CONNECTION, &CCallbacks::NotifyConnection, this,
        MHD_OPTION_CONNECTION_LIMIT, config.maxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        config.maxConnectionsPerAddress, MHD_OPTION_ARRAY, tls.data(), MHD_OPTION_END));
    if (!m_daemon)
    {
        const int error = errno;
        throw std::runtime_error("cannot listen on " + Url() +
                                 (error ? std::string(": ") + std::strerror(error) : "") +
                                 (m_secure ? " (or the TLS certificate or key is unusable)" : ""));
    }
    const MHD_DaemonInfo* bound = MHD_get_daemon_info(m_daemon.get(), MHD_DAEMON_INFO_BIND_PORT);
    if (bound && bound->port != 0)
        m_address.SetPort(bound->port);
    m_boundPort = m_address.Port();
}

std::string CHttpServer::Url() const
{
    const std::string url = m_address.Url();
    return m_secure ? "https" + url.substr(url.find(':')) : url;
}

CHttpServer::~CHttpServer()
{
    Shutdown();
}

bool CHttpServer::IsShuttingDown()
{
    return m_shuttingDown.load();
}

void CHttpServer::Shutdown()
{
    if (!m_daemon)
        return;
    m_shuttingDown.store(true);
    const MHD_socket listening = MHD_quiesce_daemon(m_daemon.get());
    // Quiescing only stops taking connections from the backlog; shutting the
    // socket down also refuses new ones at once, while the descriptor stays
    // valid for the library's threads until they have stopped.
    if (listening != MHD_INVALID_SOCKET)
        ::shutdown(listening, SHUT_RDWR);
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait_for(lock, m_drainTimeout, [this] { return m_activeRequests.load() == 0; });
    }
    // Slow work not yet begun is refused (503), what runs is waited for:
    // either way every suspended connection is resumed before the stop.
    m_slowWork.Stop();
    m_daemon.reset();
    // The library hands the quiesced socket back to be closed once it has stopped.
    if (listening != MHD_INVALID_SOCKET)
        ::close(listening);
}

void CHttpServer::RequestStarted()
{
    m_activeRequests.fetch_add(1);
}

void CHttpServer::RequestEnded()
{
    // Both sequentially consistent: either this sees the flag that Shutdown
    // set, or Shutdown, which sets it first, sees the count drop to zero.
    // The notice goes out under the mutex, so that it cannot fall between
    // Shutdown's look at the count and its wait.
    if (m_activeRequests.fetch_sub(1) == 1 && m_shuttingDown.load())
    {
        std::lock_guard lock(m_mutex);
        m_idle.notify_all();
    }
}

} // namespace varnholt::host
