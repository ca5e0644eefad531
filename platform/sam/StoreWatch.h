// Tells at next to no cost whether anything was committed to the database
// file between two moments, by any connection of any process: the logon
// cache asks on every request whether a cached account may have changed.
//
// It reads the header of SQLite's WAL index, the shared memory (the -shm
// file) that every connection to a WAL database maps and that SQLite's
// file-format documentation describes: every commit rewrites it with a new
// change count, and SQLite's own readers read it without a lock, twice
// with a barrier in between, before they take one. A PRAGMA data_version on
// a connection of its own would tell the same through the API, but each
// asks for a read transaction, whose shared-memory locks (fcntl, and a mutex
// of the process) serialise the threads: it cost as much as reading the
// account.
#pragma once

#include "platform/sam/Sqlite.h"

#include <cstdint>
#include <memory>

class CStoreWatch
{
public:
    // Keeps the connection (one of its own, used for nothing else) open so
    // that the WAL index stays mapped. When the file is not in WAL mode or
    // the index cannot be mapped, the watch cannot tell (Mark answers 0).
    explicit CStoreWatch(std::unique_ptr<CConnection> connection) noexcept;

    // A number that differs between two calls whenever a transaction was
    // committed in between; 0 when the watch cannot tell, now (a commit is
    // rewriting the header at this moment) or ever. Marks of two watches
    // never match.
    std::uint64_t Mark() const noexcept;

private:
    std::unique_ptr<CConnection> m_connection;
    std::uint64_t m_instance;
    // The two copies of the WAL-index header, in the shared mapping.
    std::uint32_t* m_header = nullptr;
};
