/*
 * Lends connections through leases: Acquire takes the most recently returned idle one or opens
 * another, and the lease's destructor hands it back through Return. maxIdle caps the connections
 * kept, not those open at once. The pool must outlive its leases, which hold a reference to it.
 */
#include "platform/sam/ConnectionPool.h"

CConnectionPool::CConnectionPool(std::function<std::unique_ptr<CConnection>()> open,
                                 std::size_t maxIdle)
    : m_open(std::move(open)), m_maxIdle(maxIdle)
{
}

CConnectionPool::CLease::CLease(CConnectionPool& pool, std::unique_ptr<CConnection> connection)
    : m_pool(pool), m_connection(std::move(connection))
{
}

CConnectionPool::CLease::~CLease()
{
    m_pool.Return(std::move(m_connection));
}

CConnectionPool::CLease CConnectionPool::Acquire()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty())
        {
            std::unique_ptr<CConnection> connection = std::move(m_idle.back());
            m_idle.pop_back();
            return CLease(*this, std::move(connection));
        }
    }
    // Opening takes file locks and may wait; do it outside the mutex.
    return CLease(*this, m_open());
}

void CConnectionPool::Return(std::unique_ptr<CConnection> connection)
{
    std::lock_guard lock(m_mutex);
    if (m_idle.size() < m_maxIdle)
    {
        // Return runs inside a destructor, so an exception from growing the vector must not
        // escape.
        try
        {
            m_idle.push_back(std::move(connection));
        }
        catch (...)
        {
            // No room to keep it: the connection simply closes.
        }
    }
}
