#include "serve/LibraryAnswers.h"

#include "host/HostResponses.h"
#include "serve/LibraryResponse.h"

#include <atomic>
#include <ctime>
#include <dlfcn.h>
#include <gnutls/gnutls.h>
#include <linux/sockios.h>
#include <string>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace varnholt::host
{

namespace
{

using QueueFunction = MHD_Result (*)(MHD_Connection*, unsigned, MHD_Response*);
using LookupFunction = MHD_Result (*)(MHD_Connection*, MHD_ValueKind, const char*, std::size_t,
                                      const char**, std::size_t*);

std::atomic<LibraryAnswerObserver> g_observer{nullptr};

// The library's own definition, the next one after this program's.
QueueFunction LibraryQueue()
{
    static const auto queue =
        reinterpret_cast<QueueFunction>(dlsym(RTLD_NEXT, "MHD_queue_response"));
    return queue;
}

LookupFunction LibraryLookup()
{
    static const auto lookup =
        reinterpret_cast<LookupFunction>(dlsym(RTLD_NEXT, "MHD_lookup_connection_value_n"));
    return lookup;
}

bool NamesCookieHeader(MHD_ValueKind kind, const char* key, std::size_t size)
{
    return (kind & MHD_HEADER_KIND) != 0 && key && size == 6 && strncasecmp(key, "Cookie", 6) == 0;
}

std::string HttpDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
                  utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

// The whole response, head and body, for a connection that closes after it.
std::string ResponseBytes(const CHttpResponse& response)
{
    const char* reason = MHD_get_reason_phrase_for(response.status);
    std::string bytes = "HTTP/1.1 " + std::to_string(response.status) + " " + reason + "\r\n";
    bytes += "Date: " + HttpDate() +
             "\r\nConnection: close\r\nContent-Length: " + std::to_string(response.body.size()) +
             "\r\n";
    for (const auto& [name, value] : response.headers)
        bytes.append(name).append(": ").append(value).append("\r\n");
    return bytes + "\r\n" + response.body;
}

// Whether the socket's send buffer takes bytes whole now: a page cut short
// would be worse than none. The kernel counts its own overhead in the
// buffer's size, which it reports doubled for that; half of it is what data
// may fill.
bool HasRoomFor(int fd, std::size_t bytes)
{
    int size = 0;
    socklen_t length = sizeof size;
    int queued = 0;
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0 ||
        ioctl(fd, SIOCOUTQ, &queued) != 0 || size <= 0 || queued < 0)
        return false;
    return static_cast<std::size_t>(queued) + bytes <= static_cast<std::size_t>(size) / 2;
}

// Hands the whole response to the connection without waiting (its thread
// serves other connections too); a client that has left earlier responses
// unread, so that the socket has no room for this one, gets none.
void SendNow(MHD_Connection* connection, const std::string& bytes)
{
    const MHD_ConnectionInfo* socket =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!socket)
        return;
    const MHD_ConnectionInfo* tls =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    // A TLS record adds its header, padding and tag to the bytes.
    constexpr std::size_t kRecordOverhead = 256;
    if (!HasRoomFor(socket->connect_fd, bytes.size() + (tls ? kRecordOverhead : 0)))
        return;
    if (tls)
        gnutls_record_send(static_cast<gnutls_session_t>(tls->tls_session), bytes.data(),
                           bytes.size());
    else
        ::send(socket->connect_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The library takes the request's framing apart (its Content-Length, its
// chunks) once the whole head is in, and there it writes the head of its
// answer twice: it writes it at once, and again when it returns to the
// request's course. There, and in the body, it touches nothing of the
// connection after its answer is refused, and closes it. Before the head is
// whole (the request line, the header lines) it goes on reading them after
// its answer, from memory that a refusal would free: there the host's page
// takes the place of its answer, and goes out once.
bool RefuseAndWriteOurs(MHD_Connection* connection, unsigned status)
{
    const MHD_ConnectionInfo* head =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    return head && head->header_size != 0 && (status == 400 || status == 413);
}

// The host's page in place of the library's answer (its body goes to the
// library); the library adds the framing and "Connection: close".
MHD_Result QueueInstead(MHD_Connection* connection, CHttpResponse& page)
{
    const ResponseHandle response = MakeLibraryResponse(page);
    return response ? QueueHostResponse(connection, page.status, response.get()) : MHD_NO;
}

} // namespace

MHD_Result QueueHostResponse(MHD_Connection* connection, unsigned status, MHD_Response* response)
{
    const QueueFunction queue = LibraryQueue();
    return queue ? queue(connection, status, response) : MHD_NO;
}

void ObserveLibraryAnswers(LibraryAnswerObserver observer)
{
    g_observer.store(observer);
}

} // namespace varnholt::host

// Only the library calls this, with its own answer: the host queues through
// QueueHostResponse().
extern "C" MHD_Result MHD_queue_response(MHD_Connection* connection, unsigned int statusCode,
                                         MHD_Response* libraryAnswer)
{
    using namespace varnholt::host;
    try
    {
        CHttpResponse page = HostErrorResponse(statusCode);
        FinishResponse(page);
        const std::size_t bodyBytes = page.body.size();
        MHD_Result queued = MHD_NO;
        if (RefuseAndWriteOurs(connection, statusCode))
            SendNow(connection, ResponseBytes(page)); // refused: the library closes
        else if ((queued = QueueInstead(connection, page)) != MHD_YES)
            return QueueHostResponse(connection, statusCode, libraryAnswer);
        if (const LibraryAnswerObserver observer = g_observer.load())
            observer(connection, page.status, bodyBytes);
        return queued;
    }
    catch (...)
    {
        // Out of memory: the library's answer goes out as it is.
        return QueueHostResponse(connection, statusCode, libraryAnswer);
    }
}

// The library looks up the Cookie header once the whole head is in, to take
// the cookies apart into a copy in the connection's room; with no room left
// for the copy it answers 431 and then goes on with the request as if it had
// not, writing that answer's head twice. The host reads cookies from the
// header list itself and never asks the library for them, so the library is
// told there is no such header, and keeps no copy. Every other lookup goes
// to the library's definition.
extern "C" MHD_Result MHD_lookup_connection_value_n(MHD_Connection* connection,
                                                    enum MHD_ValueKind kind, const char* key,
                                                    std::size_t keySize, const char** value,
                                                    std::size_t* valueSize)
{
    using namespace varnholt::host;
    if (NamesCookieHeader(kind, key, keySize))
        return MHD_NO;
    const LookupFunction lookup = LibraryLookup();
    return lookup ? lookup(connection, kind, key, keySize, value, valueSize) : MHD_NO;
}
