/*
 * Keeps a map from a credential's key to a slot that holds at most one worker process. A request
 * enters its slot, takes the running worker or starts and logs on a new one, makes the call and
 * leaves the slot again, while a reaper thread removes slots that have been idle too long. m_lock
 * guards the map and the changing slot fields, but is not held while a worker starts or answers,
 * so a slow worker does not hold up other credentials.
 */
#include "platform/samba/WorkerPool.h"

#include "platform/netapi/NameRules.h"
#include "platform/samba/SambaMapping.h"
#include "platform/samba/WorkerProcess.h"

#include <filesystem>
#include <unistd.h>

#ifndef VARNHOLT_SAMBA_WORKER_BUILD_PATH
#define VARNHOLT_SAMBA_WORKER_BUILD_PATH ""
#endif
#ifndef VARNHOLT_LIBRARY_FROM_PROGRAM
#define VARNHOLT_LIBRARY_FROM_PROGRAM "."
#endif

namespace
{
constexpr const char* kWorkerProgram = "varnholt-samba-worker";
} // namespace

// Held by shared_ptr, so a slot taken out of the map lives until its last user drops it. Eviction
// and reaping pass over a slot whose busy count is not zero.
struct CWorkerPool::CSlot
{
    std::u16string account; // folded, for EndWorkersOf
    std::mutex startLock;   // one start at a time per credential
    WorkerPtr worker;       // guarded by the pool's m_lock
    int busy = 0;           // calls in flight; guarded by m_lock
    // Set by LeaveSlot, so it has a meaning only once busy is back to 0; guarded by m_lock too.
    std::chrono::steady_clock::time_point lastUsed;
};

std::string FindWorkerProgram(const std::string& configured)
{
    // A configured path is taken as it is, without a check that the program exists; a bad one
    // shows only when a worker is started.
    if (!configured.empty())
        return configured;
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
    {
        // Beside the program in the build and in lib/varnholt; an installed
        // PREFIX/bin/varnholt finds it in PREFIX/lib/varnholt.
        for (const std::filesystem::path& folder :
             {self.parent_path(), self.parent_path() / VARNHOLT_LIBRARY_FROM_PROGRAM})
        {
            const std::filesystem::path candidate = folder / kWorkerProgram;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate.lexically_normal();
        }
    }
    return VARNHOLT_SAMBA_WORKER_BUILD_PATH;
}

// The path is looked up from the member, not the moved-from parameter, which works because
// m_settings is declared before m_workerPath.
CWorkerPool::CWorkerPool(CSambaSettings settings)
    : m_settings(std::move(settings)), m_workerPath(FindWorkerProgram(m_settings.workerPath))
{
    // Started in the body, when the lock, the map and the condition variable it uses have been
    // constructed.
    m_reaper = std::thread([this] { ReapIdle(); });
}

CWorkerPool::~CWorkerPool()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    // The reaper walks m_slots, so it must be gone before the map is emptied.
    m_reaper.join();
    std::map<std::string, std::shared_ptr<CSlot>> slots;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        slots.swap(m_slots);
    }
    // The workers end as the slots go, outside the lock.
}

NET_API_STATUS CWorkerPool::Run(std::u16string_view name, const CSecret& password,
                                std::string_view request, CWorkerAnswer& answer)
{
    std::shared_ptr<CSlot> slot = EnterSlot(name, password);
    // Declared after slot and before worker: on each return the worker reference goes first, then
    // the busy count drops, and the slot itself is released last.
    struct CLeave
    {
        CWorkerPool& pool;
        CSlot& slot;
        ~CLeave() { pool.LeaveSlot(slot); }
    } leave{*this, *slot};

    WorkerPtr worker;
    if (NET_API_STATUS status = WorkerOf(*slot, name, password, worker))
        return status;
    std::optional<std::string> bytes = worker->Call(request, m_settings.callTimeout);
    CWireReader in(bytes ? std::string_view(*bytes) : std::string_view());
    std::uint32_t reason = 0;
    // The answer begins with two 32-bit numbers, status and reason; a shorter one is treated like
    // a failed call and costs the worker its slot.
    if (!bytes || !in.U32(answer.status) || !in.U32(reason))
    {
        Discard(*slot, worker);
        return NERR_InternalError;
    }
    answer.reason = static_cast<ELogonReason>(reason);
    // Both reads succeeded, so there are at least 8 bytes and the start position is in range. A
    // 20-byte answer leaves a payload of 12.
    answer.payload.assign(*bytes, 2 * sizeof(std::uint32_t));
    // The caller still gets this status; only the worker is dropped, so the next call has to log
    // on afresh.
    if (!IsControllerAnswer(answer.status))
        Discard(*slot, worker);
    return NERR_Success;
}

std::shared_ptr<CWorkerPool::CSlot> CWorkerPool::EnterSlot(std::u16string_view name,
                                                           const CSecret& password)
{
    std::string key = m_hasher.Key(name, password);
    std::shared_ptr<CSlot> evicted; // ends outside the lock
    // Taken after evicted is declared and so released before it is destroyed; ending a worker can
    // wait for its exit.
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_slots.find(key);
    if (found == m_slots.end())
    {
        // The limit yields when it has to: if all slots are busy nothing is evicted and the new
        // one is added anyway, so the map can grow past maxWorkers.
        if (m_slots.size() >= m_settings.maxWorkers)
            evicted = TakeLongestIdle();
        found = m_slots.emplace(key, std::make_shared<CSlot>()).first;
        found->second->account = AccountNameKey(name);
    }
    // Counted under the same lock as the lookup, so the reaper cannot remove the slot between the
    // two.
    ++found->second->busy;
    return found->second;
}

std::shared_ptr<CWorkerPool::CSlot> CWorkerPool::TakeLongestIdle()
{
    // The end iterator stands for "none found yet". With slots last used at 4 s, 7 s and 10 s and
    // the first one busy, the 7 s slot is taken.
    auto oldest = m_slots.end();
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it)
        if (it->second->busy == 0 &&
            (oldest == m_slots.end() || it->second->lastUsed < oldest->second->lastUsed))
            oldest = it;
    if (oldest == m_slots.end())
        return nullptr;
    std::shared_ptr<CSlot> slot = std::move(oldest->second);
    m_slots.erase(oldest);
    return slot;
}

void CWorkerPool::LeaveSlot(CSlot& slot)
{
    std::lock_guard<std::mutex> hold(m_lock);
    --slot.busy;
    slot.lastUsed = std::chrono::steady_clock::now();
}

NET_API_STATUS CWorkerPool::WorkerOf(CSlot& slot, std::u16string_view name, const CSecret& password,
                                     WorkerPtr& worker)
{
    // Held through the whole start, so a second caller with the same credential waits here and
    // then finds the worker already in the slot instead of starting another.
    std::lock_guard<std::mutex> starting(slot.startLock);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        worker = slot.worker;
    }
    // IsBroken waits for a call in progress on that worker, which is why m_lock has been released
    // by now.
    if (worker && !worker->IsBroken())
        return NERR_Success;
    worker = StartWorker(name, password);
    if (!worker)
        return NERR_InternalError;
    std::lock_guard<std::mutex> hold(m_lock);
    slot.worker = worker;
    return NERR_Success;
}

CWorkerPool::WorkerPtr CWorkerPool::StartWorker(std::u16string_view name, const CSecret& password)
{
    WorkerPtr worker = CWorkerProcess::Start(m_workerPath);
    if (!worker)
        return nullptr;
    std::string secret = Utf8FromWide(password.View());
    CWireWriter hello;
    hello.U32(static_cast<std::uint32_t>(EWorkerOp::Hello))
        .Str(m_settings.server)
        .Str(m_settings.workgroup)
        .Str(Utf8FromWide(name))
        .Str(secret);
    std::fill(secret.begin(), secret.end(), '\0');
    // The greeting must be answered before the worker is handed out. On refusal or timeout the
    // local pointer is the only one, so returning ends the process.
    std::optional<std::string> answer = worker->Call(hello.Bytes(), m_settings.callTimeout);
    CWireReader in(answer ? std::string_view(*answer) : std::string_view());
    std::uint32_t status = 1;
    if (!answer || !in.U32(status) || status != 0)
        return nullptr;
    return worker;
}

// Clears the slot's worker if it is still this one. The process ends when
// the last call holding it returns, never under the lock.
void CWorkerPool::Discard(CSlot& slot, const WorkerPtr& worker)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (slot.worker == worker)
        slot.worker.reset();
}

void CWorkerPool::EndWorkersOf(std::u16string_view name)
{
    std::u16string account = AccountNameKey(name);
    // Outlives the lock's scope, so the workers end after it is released. The slots stay in the
    // map without a worker, and a call in flight keeps its own reference until it returns.
    std::vector<WorkerPtr> ending;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto& [key, slot] : m_slots)
            if (slot->account == account && slot->worker)
                ending.push_back(std::move(slot->worker));
    }
}

std::vector<pid_t> CWorkerPool::WorkerPids() const
{
    std::vector<pid_t> pids;
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& [key, slot] : m_slots)
        if (slot->worker)
            pids.push_back(slot->worker->Pid());
    return pids;
}

void CWorkerPool::ReapIdle()
{
    std::unique_lock<std::mutex> hold(m_lock);
    // A quarter of the idle time, kept between 50 ms and 1 s: 2 s gives 500 ms, 100 ms gives 50 ms
    // and 60 s gives 1 s.
    auto period = std::max<std::chrono::milliseconds>(
        std::chrono::milliseconds(50),
        std::min<std::chrono::milliseconds>(m_settings.idleTime / 4, std::chrono::seconds(1)));
    while (!m_stopping)
    {
        // A spurious wake-up only causes an early scan, as the idle time is checked per slot.
        m_wake.wait_for(hold, period);
        auto now = std::chrono::steady_clock::now();
        std::vector<std::shared_ptr<CSlot>> idle;
        for (auto it = m_slots.begin(); it != m_slots.end();)
        {
            if (it->second->busy == 0 && now - it->second->lastUsed >= m_settings.idleTime)
            {
                idle.push_back(std::move(it->second));
                it = m_slots.erase(it);
            }
            else
                ++it;
        }
        // Ending a worker waits for it to exit: not under the lock.
        hold.unlock();
        idle.clear();
        hold.lock();
    }
}
