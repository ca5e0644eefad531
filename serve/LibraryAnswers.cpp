#include "serve/LibraryAnswers.h"

#include "host/HostResponses.h"

#include <atomic>
#include <ctime>
#include <dlfcn.h>
#include <gnutls/gnutls.h>
#include <linux/sockios.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace varnholt::host
{

namespace
{

using QueueFunction = MHD_Result (*)(MHD_Connection*, unsigned, MHD_Response*);

std::atomic<LibraryAnswerObserver> g_observer{nullptr};

// The library's own definition, the next one after this program's.
QueueFunction LibraryQueue()
{
    static const auto queue =
        reinterpret_cast<QueueFunction>(dlsym(RTLD_NEXT, "MHD_queue_response"));
    return queue;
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

// Hands the bytes to the connection without waiting, and ends what the
// server sends there: the library's own bytes, which it goes on to write,
// fail, and it closes the connection. Its thread serves other connections
// too: a client that has left earlier responses unread, so that the socket
// has no room for this one, gets the end without it.
void SendAndEnd(MHD_Connection* connection, const std::string& bytes)
{
    const MHD_ConnectionInfo* socket =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!socket)
        return;
    const int fd = socket->connect_fd;
    const MHD_ConnectionInfo* tls =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    // A TLS record adds its header, padding and tag to the bytes.
    constexpr std::size_t kRecordOverhead = 256;
    if (HasRoomFor(fd, bytes.size() + (tls ? kRecordOverhead : 0)))
    {
        if (tls)
            gnutls_record_send(static_cast<gnutls_session_t>(tls->tls_session), bytes.data(),
                               bytes.size());
        else
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (tls)
        gnutls_bye(static_cast<gnutls_session_t>(tls->tls_session), GNUTLS_SHUT_WR);
    ::shutdown(fd, SHUT_WR);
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
// QueueHostResponse(). The library's answer is still queued, so that the
// library's course after it stays the one it was written for (some of its
// callers go on reading the request from memory that a refusal would free).
extern "C" MHD_Result MHD_queue_response(MHD_Connection* connection, unsigned int statusCode,
                                         MHD_Response* libraryAnswer)
{
    using namespace varnholt::host;
    try
    {
        CHttpResponse page = HostErrorResponse(statusCode);
        FinishResponse(page);
        SendAndEnd(connection, ResponseBytes(page));
        if (const LibraryAnswerObserver observer = g_observer.load())
            observer(connection, page.status, page.body.size());
    }
    catch (...)
    {
        // Out of memory: the library's answer goes out as it is.
    }
    return QueueHostResponse(connection, statusCode, libraryAnswer);
}
