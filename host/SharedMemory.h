// Memory that a process shares with the processes it forks afterwards (a web
// server's children), and a mutex that lives in it.
#pragma once

#include <cstddef>
#include <pthread.h>

namespace varnholt::host
{

// An anonymous shared mapping of bytes, zero-filled; throws std::system_error
// (naming what) when it cannot be made. Unmapped when the object goes; a
// child forked before that keeps its own view.
class CSharedMapping
{
public:
    CSharedMapping(std::size_t bytes, const char* what);
    ~CSharedMapping();
    CSharedMapping(const CSharedMapping&) = delete;
    CSharedMapping& operator=(const CSharedMapping&) = delete;

    void* Data() const { return m_data; }

private:
    void* m_data;
    std::size_t m_bytes;
};

// Makes mutex (in shared memory) process-shared and robust: a process that
// dies holding it does not keep the others out.
void InitSharedMutex(pthread_mutex_t& mutex);

// Holds such a mutex, taking it over from a process that died with it.
class CSharedLock
{
public:
    explicit CSharedLock(pthread_mutex_t& mutex);
    ~CSharedLock();
    CSharedLock(const CSharedLock&) = delete;
    CSharedLock& operator=(const CSharedLock&) = delete;

private:
    pthread_mutex_t& m_mutex;
};

} // namespace varnholt::host
