#include "serve/SlowWorkPool.h"

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace varnholt::host
{

namespace
{
// Linux gives every thread a nice value of its own. At 10 a hashing thread
// that competes for a core gets about a tenth of what a thread at 0 gets.
constexpr int kSlowWorkNiceness = 10;
} // namespace

CSlowWorkPool::CSlowWorkPool(unsigned threads, std::size_t maxQueued) : m_maxQueued(maxQueued)
{
    for (unsigned i = 0; i < std::max(threads, 1u); ++i)
        m_threads.emplace_back([this] { Work(); });
}

CSlowWorkPool::~CSlowWorkPool()
{
    Stop();
}

bool CSlowWorkPool::Submit(CJob job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_queue.size() >= m_maxQueued)
            return false;
        m_queue.push_back(std::move(job));
    }
    m_ready.notify_one();
    return true;
}

void CSlowWorkPool::Stop()
{
    std::deque<CJob> cancelled;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        cancelled.swap(m_queue);
    }
    m_ready.notify_all();
    for (CJob& job : cancelled)
        job.cancel();
    for (std::thread& thread : m_threads)
    {
        if (thread.joinable())
            thread.join();
    }
}

void CSlowWorkPool::Work()
{
    // Best effort: a thread that keeps the usual priority still works.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kSlowWorkNiceness);
    for (;;)
    {
        CJob job;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        job.run();
    }
}

} // namespace varnholt::host
