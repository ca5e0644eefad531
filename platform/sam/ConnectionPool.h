// Connections to one database file, handed out one per operation. SQLite
// transactions belong to a connection, so two threads must never share one
// at the same time; each operation leases its own and gives it back, and
// WAL lets the leased connections read side by side while one writes.
#pragma once

#include "platform/sam/Sqlite.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CConnectionPool
{
public:
    // open makes a new, fully set-up connection; it may throw.
    CConnectionPool(std::function<std::unique_ptr<CConnection>()> open, std::size_t maxIdle);

    class CLease
    {
    public:
        CLease(CConnectionPool& pool, std::unique_ptr<CConnection> connection);
        ~CLease();
        CLease(const CLease&) = delete;
        CLease& operator=(const CLease&) = delete;
        CConnection& operator*() { return *m_connection; }
        CConnection* operator->() { return m_connection.get(); }

    private:
        CConnectionPool& m_pool;
        std::unique_ptr<CConnection> m_connection;
    };

    // An idle connection, or a new one when all are in use.
    CLease Acquire();

private:
    void Return(std::unique_ptr<CConnection> connection);

    std::function<std::unique_ptr<CConnection>()> m_open;
    std::size_t m_maxIdle;
    std::mutex m_mutex; // guards m_idle only; never held during SQLite work
    std::vector<std::unique_ptr<CConnection>> m_idle;
};
