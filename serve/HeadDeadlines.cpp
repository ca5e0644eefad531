#include "serve/HeadDeadlines.h"

#include <atomic>
#include <new>
#include <sys/socket.h>

namespace varnholt::host
{

namespace
{
// How often deadlines are looked at: a connection goes at most this much
// after its deadline.
constexpr auto kWatchInterval = std::chrono::milliseconds(250);
} // namespace

// The connection's own thread moves its deadline without a lock, on every
// request; the watch reads it under the lock that keeps the set (and so the
// connection) alive.
struct CHeadDeadlines::CConnection
{
    CConnection(int fd, Clock::time_point deadline) : fd(fd), deadline(Ticks(deadline)) {}

    static Clock::rep Ticks(Clock::time_point at) { return at.time_since_epoch().count(); }
    void Set(Clock::time_point at) { deadline.store(Ticks(at), std::memory_order_relaxed); }
    bool PassedAt(Clock::time_point now) const
    {
        return deadline.load(std::memory_order_relaxed) <= Ticks(now);
    }

    int fd;
    // Clock ticks; time_point::max() while no deadline runs.
    std::atomic<Clock::rep> deadline;
    bool betweenRequests = false; // the connection's own thread's
    bool cut = false;             // the watch's
};

CHeadDeadlines::CHeadDeadlines(Clock::duration headLimit, Clock::duration waitLimit)
    : m_headLimit(headLimit), m_waitLimit(waitLimit), m_watch([this] { Watch(); })
{
}

CHeadDeadlines::~CHeadDeadlines()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_watch.join();
    for (CConnection* connection : m_connections)
        delete connection;
}

CHeadDeadlines::CConnection* CHeadDeadlines::Opened(int fd) noexcept
{
    auto* connection = new (std::nothrow) CConnection(fd, Clock::now() + m_headLimit);
    if (!connection)
        return nullptr;
    std::lock_guard lock(m_mutex);
    try
    {
        m_connections.insert(connection);
    }
    catch (...)
    {
        delete connection;
        return nullptr;
    }
    return connection;
}

void CHeadDeadlines::RequestLine(CConnection* connection) noexcept
{
    if (!connection)
        return;
    // The first request's head counts from the accept, which includes its
    // request line; a later one's from its line.
    if (connection->betweenRequests)
        connection->Set(Clock::now() + m_headLimit);
    connection->betweenRequests = false;
}

void CHeadDeadlines::HeadReceived(CConnection* connection, bool bodyFollows) noexcept
{
    if (!connection)
        return;
    connection->Set(bodyFollows ? Clock::now() + m_headLimit + m_waitLimit
                                : Clock::time_point::max());
}

void CHeadDeadlines::BodyReceived(CConnection* connection) noexcept
{
    if (!connection)
        return;
    connection->Set(Clock::time_point::max());
}

void CHeadDeadlines::RequestEnded(CConnection* connection) noexcept
{
    if (!connection)
        return;
    connection->Set(Clock::now() + m_waitLimit);
    connection->betweenRequests = true;
}

void CHeadDeadlines::Closed(CConnection* connection) noexcept
{
    if (!connection)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_connections.erase(connection);
    }
    delete connection;
}

void CHeadDeadlines::Watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, kWatchInterval, [this] { return m_stopping; }))
    {
        const Clock::time_point now = Clock::now();
        for (CConnection* connection : m_connections)
        {
            if (connection->cut || !connection->PassedAt(now))
                continue;
            // Under the lock, and before Closed: the descriptor is still the
            // connection's. The library's next look at it finds it ended.
            ::shutdown(connection->fd, SHUT_RDWR);
            connection->cut = true;
        }
    }
}

} // namespace varnholt::host
