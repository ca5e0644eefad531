#include "host/HeadDeadlines.h"

#include <sys/socket.h>

#include <new>

namespace varnholt::host
{

namespace
{
// How often deadlines are looked at: a connection goes at most this much
// after its deadline.
constexpr auto kWatchInterval = std::chrono::milliseconds(250);
} // namespace

struct CHeadDeadlines::CConnection
{
    int fd;
    // time_point::max() while no deadline runs.
    Clock::time_point deadline;
    bool betweenRequests = false;
    bool cut = false;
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
    auto* connection = new (std::nothrow) CConnection{fd, Clock::now() + m_headLimit};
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
    std::lock_guard lock(m_mutex);
    // The first request's head counts from the accept, which includes its
    // request line; a later one's from its line.
    if (connection->betweenRequests)
        connection->deadline = Clock::now() + m_headLimit;
    connection->betweenRequests = false;
}

void CHeadDeadlines::HeadReceived(CConnection* connection) noexcept
{
    if (!connection)
        return;
    std::lock_guard lock(m_mutex);
    connection->deadline = Clock::time_point::max();
}

void CHeadDeadlines::RequestEnded(CConnection* connection) noexcept
{
    if (!connection)
        return;
    std::lock_guard lock(m_mutex);
    connection->deadline = Clock::now() + m_waitLimit;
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
            if (connection->cut || connection->deadline > now)
                continue;
            // Under the lock, and before Closed: the descriptor is still the
            // connection's. The library's next look at it finds it ended.
            ::shutdown(connection->fd, SHUT_RDWR);
            connection->cut = true;
        }
    }
}

} // namespace varnholt::host
