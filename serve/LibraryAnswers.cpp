#include "serve/LibraryAnswers.h"

#include "host/HostResponses.h"

#include <atomic>
#include <ctime>
#include <dlfcn.h>
#include <gnutls/gnutls.h>
#include <string>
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

// Hands the bytes to the connection without waiting, and ends what the
// server sends there: the library's own bytes, which it goes on to write,
// fail, and it closes the connection. Its thread serves other connections
// too: a client that has left earlier responses unread, so that the socket
// takes none of this one, gets the end without it.
bool SendAndEnd(MHD_Connection* connection, const std::string& bytes)
{
    const MHD_ConnectionInfo* socket =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!socket)
        return false;
    bool sent = false;
    if (const MHD_ConnectionInfo* tls =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION))
    {
        auto* session = static_cast<gnutls_session_t>(tls->tls_session);
        sent = gnutls_record_send(session, bytes.data(), bytes.size()) ==
               static_cast<ssize_t>(bytes.size());
        gnutls_bye(session, GNUTLS_SHUT_WR);
    }
    else
    {
        sent = ::send(socket->connect_fd, bytes.data(), bytes.size(),
                      MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(bytes.size());
    }
    ::shutdown(socket->connect_fd, SHUT_WR);
    return sent;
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
        if (SendAndEnd(connection, ResponseBytes(page)))
        {
            if (const LibraryAnswerObserver observer = g_observer.load())
                observer(connection, page.status, page.body.size());
        }
    }
    catch (...)
    {
        // Out of memory: the library's answer goes out as it is.
    }
    return QueueHostResponse(connection, statusCode, libraryAnswer);
}
