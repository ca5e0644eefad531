// Threads for the slow part of a request - checking a password against its
// yescrypt hash - away from the HTTP library's threads, each of which serves
// many connections and would hold all of them up while it hashes. They run
// at a lower priority than the library's threads, so that on a busy machine
// the requests that need no hash go first; the queue is bounded.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace varnholt::host
{

class CSlowWorkPool
{
public:
    struct CJob
    {
        // Neither may throw.
        std::function<void()> run;    // on one of the pool's threads
        std::function<void()> cancel; // instead of run, when the pool stops first
    };

    // threads at least 1; at most maxQueued jobs wait for a thread.
    CSlowWorkPool(unsigned threads, std::size_t maxQueued);
    // Stops as Stop does.
    ~CSlowWorkPool();
    CSlowWorkPool(const CSlowWorkPool&) = delete;
    CSlowWorkPool& operator=(const CSlowWorkPool&) = delete;

    // False when the queue is full or the pool has stopped: the job was not
    // taken, and neither of its functions will be called.
    bool Submit(CJob job);
    // Takes no more jobs, cancels those that have not begun and waits for
    // those that run. Every taken job has run or been cancelled when it returns.
    void Stop();

private:
    void Work();

    std::size_t m_maxQueued;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<CJob> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace varnholt::host
