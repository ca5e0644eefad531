#include "apache/ServerSetup.h"

#include "apache/ApacheModule.h"
#include "apache/Settings.h"
#include "host/AccountStore.h"
#include "logon/LogonThrottle.h"

#include <apr_thread_proc.h>
#include <cerrno>
#include <cstring>
#include <http_core.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <unixd.h>

namespace varnholt::apache
{

namespace
{

int FailStart(server_rec* server, const std::string& problem)
{
    ap_log_error(APLOG_MARK, APLOG_CRIT, 0, server, "%s", problem.c_str());
    return HTTP_INTERNAL_SERVER_ERROR;
}

// The children open the database after they gave up root.
void GiveToChildren(const std::string& path)
{
    if (::geteuid() != 0)
        return;
    if (::chown(path.c_str(), ap_unixd_config.user_id, ap_unixd_config.group_id) != 0)
        throw host::CAccountStoreError(path +
                                       ": cannot hand it to the User and Group of the "
                                       "server's children: " +
                                       std::strerror(errno));
}

std::shared_ptr<host::CAuditLog> g_auditLog;

apr_status_t CloseAuditLog(void* /*unused*/)
{
    g_auditLog.reset();
    return APR_SUCCESS;
}

// Before the first child: each inherits the open file.
void OpenAuditLog(apr_pool_t* configPool, const host::CStoreOptions& store)
{
    g_auditLog =
        std::make_shared<host::CAuditLog>(host::CAuditLogConfig{store.auditLog, store.auditSyslog});
    // The configuration's pool ends at a restart, before the next reading.
    apr_pool_cleanup_register(configPool, nullptr, CloseAuditLog, apr_pool_cleanup_null);
}

std::shared_ptr<void> g_backendService;

apr_status_t EndBackendService(void* /*unused*/)
{
    g_backendService.reset();
    return APR_SUCCESS;
}

// What the MPM hears of the backend's process, which it reaps with its own
// children: its end needs nothing more than forgetting it.
void NoteBackendProcess(int reason, void* data, int /*status*/)
{
    if (reason == APR_OC_REASON_DEATH || reason == APR_OC_REASON_LOST)
        apr_proc_other_child_unregister(data);
}

// Before the first child of this reading of the configuration: what a
// registered backend starts for the children as root (the machine's
// accounts: the account helper), which the children forked from now on
// inherit. A restart lets go of it: the children of the old reading keep
// what they hold until they end. Its process is registered for as long as
// it runs, beyond this reading, so that the MPM knows it when it reaps it.
void StartBackendForChildren(apr_pool_t* configPool, server_rec* server,
                             const host::CStoreOptions& store)
{
    if (!store.registeredBackend || !store.registeredBackend->startForChildren)
        return;
    const CStartedForChildren started =
        store.registeredBackend->startForChildren(store.backendValues);
    g_backendService = started.service;
    apr_pool_cleanup_register(configPool, nullptr, EndBackendService, apr_pool_cleanup_null);
    if (started.process <= 0)
        return;
    apr_pool_t* lasting = server->process->pool;
    auto* process = static_cast<apr_proc_t*>(apr_pcalloc(lasting, sizeof(apr_proc_t)));
    process->pid = started.process;
    apr_proc_other_child_register(process, NoteBackendProcess, process, nullptr, lasting);
}

} // namespace

std::shared_ptr<host::CAuditLog> ServerAuditLog()
{
    return g_auditLog;
}

host::CCreationRecord& ServerCreations()
{
    static host::CCreationRecord record;
    return record;
}

std::shared_ptr<host::CThrottleStore> ServerThrottleStore()
{
    static const auto store =
        std::make_shared<host::CThrottleStore>(host::CLogonThrottleConfig{}.capacity);
    return store;
}

int PrepareServer(apr_pool_t* configPool, apr_pool_t* /*logPool*/, apr_pool_t* /*tempPool*/,
                  server_rec* server)
{
    const CSettings& settings = Settings();
    if (const auto problem = CheckSettings(settings))
        return FailStart(server, *problem);
    // Apache reads its configuration twice at start; the first time only to
    // check it.
    if (!settings.HasStore() || ap_state_query(AP_SQ_MAIN_STATE) == AP_SQ_MS_CREATE_PRE_CONFIG)
        return OK;
    ServerCreations();
    ServerThrottleStore();
    const std::string module = settings.ModuleToLoad();
    if (::access(module.c_str(), R_OK) != 0)
        return FailStart(server,
                         "VarnholtModule: cannot read " + module + ": " + std::strerror(errno));
    try
    {
        OpenAuditLog(configPool, settings.store);
        StartBackendForChildren(configPool, server, settings.store);
        std::ostringstream notes;
        if (host::CreateMissingAccountDatabase(settings.store, notes))
            GiveToChildren(settings.store.path);
        else
            // Once here rather than in every child.
            host::NotePolicyDifferences(settings.store, notes);
        if (!notes.str().empty())
            ap_log_error(APLOG_MARK, APLOG_NOTICE, 0, server, "%s", LogEntry(notes.str()).c_str());
    }
    catch (const std::exception& error)
    {
        return FailStart(server, error.what());
    }
    return OK;
}

} // namespace varnholt::apache
