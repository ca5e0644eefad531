/*
 * Wraps mmap and the pthread calls so that processes forked later can share memory and a lock; the
 * mutex must be initialised once, before any process locks it.
 */
#include "host/SharedMemory.h"

#include <cerrno>
#include <sys/mman.h>
#include <system_error>

namespace varnholt::host
{

CSharedMapping::CSharedMapping(std::size_t bytes, const char* what) : m_bytes(bytes)
{
    m_data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // Failure is MAP_FAILED, not null. After the throw no destructor runs, so munmap never sees
    // that value.
    if (m_data == MAP_FAILED)
        throw std::system_error(errno, std::generic_category(), what);
}

CSharedMapping::~CSharedMapping()
{
    munmap(m_data, m_bytes);
}

void InitSharedMutex(pthread_mutex_t& mutex)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CSharedLock::CSharedLock(pthread_mutex_t& mutex) : m_mutex(mutex)
{
    // EOWNERDEAD still means the lock is held; unless the mutex is marked consistent before the
    // unlock, nobody can lock it again.
    if (pthread_mutex_lock(&m_mutex) == EOWNERDEAD)
        pthread_mutex_consistent(&m_mutex);
}

CSharedLock::~CSharedLock()
{
    pthread_mutex_unlock(&m_mutex);
}

} // namespace varnholt::host
