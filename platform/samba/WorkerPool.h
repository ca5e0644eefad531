// The worker processes of the logged-on credentials: one per credential,
// started on first use, shared by every thread that acts as that
// credential (their calls take turns), ended after an idle time, when the
// controller refuses the credential, or when the account's password changes.
#pragma once

#include "platform/netapi/NetApi.h"
#include "platform/netapi/Secret.h"
#include "platform/samba/CredentialKey.h"
#include "platform/samba/SambaSettings.h"
#include "platform/samba/WorkerProtocol.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CWorkerProcess;

struct CWorkerAnswer
{
    NET_API_STATUS status = 0; // libnetapi's own code
    ELogonReason reason = ELogonReason::None;
    std::string payload; // the rest of the answer, when status is 0
};

class CWorkerPool
{
public:
    explicit CWorkerPool(CSambaSettings settings);
    ~CWorkerPool(); // ends every worker
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // Runs one request in the worker of (name, password). NERR_InternalError
    // when no worker could be started or it died or hung during the call
    // (it is then replaced on the next call); otherwise NERR_Success with
    // the worker's answer. A worker whose answer is not the controller's
    // own (a failed logon, a lost connection: see IsControllerAnswer) is
    // ended.
    NET_API_STATUS Run(std::u16string_view name, const CSecret& password, std::string_view request,
                       CWorkerAnswer& answer);

    // Ends the workers of every credential of an account (after its
    // password changed, an open session would keep the old one working).
    void EndWorkersOf(std::u16string_view name);

    // The running workers' process ids, for tests.
    std::vector<pid_t> WorkerPids() const;

private:
    struct CSlot;
    using WorkerPtr = std::shared_ptr<CWorkerProcess>;

    std::shared_ptr<CSlot> EnterSlot(std::u16string_view name, const CSecret& password);
    void LeaveSlot(CSlot& slot);
    // With m_lock held: removes the idle slot used longest ago, if any.
    std::shared_ptr<CSlot> TakeLongestIdle();
    NET_API_STATUS WorkerOf(CSlot& slot, std::u16string_view name, const CSecret& password,
                            WorkerPtr& worker);
    WorkerPtr StartWorker(std::u16string_view name, const CSecret& password);
    void Discard(CSlot& slot, const WorkerPtr& worker);
    void ReapIdle();

    const CSambaSettings m_settings;
    const std::string m_workerPath;
    CCredentialHasher m_hasher;

    mutable std::mutex m_lock;
    std::map<std::string, std::shared_ptr<CSlot>> m_slots;
    bool m_stopping = false;
    std::condition_variable m_wake;
    std::thread m_reaper;
};

// Where the worker program is: the configured path, else beside the running
// program, else where the build put it.
std::string FindWorkerProgram(const std::string& configured);
