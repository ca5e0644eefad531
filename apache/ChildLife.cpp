/*
 * Keeps one state object per server process in plain globals. StartChild makes the object or keeps
 * the reason it could not, Child() hands out the bare pointer, and EndChild destroys the object
 * with the pool. No lock guards the globals, so StartChild must finish before other threads call
 * Child().
 */
#include "apache/ChildLife.h"

#include "apache/ApacheModule.h"
#include "apache/ServerSetup.h"

#include <memory>
#include <sstream>

namespace varnholt::apache
{

namespace
{

std::unique_ptr<CChildState> g_child;
std::string g_problem;

apr_status_t EndChild(void* /*unused*/)
{
    g_child.reset();
    return APR_SUCCESS;
}

} // namespace

void StartChild(apr_pool_t* childPool, server_rec* server)
{
    const CSettings& settings = Settings();
    if (!settings.HasStore())
    {
        // Nothing is logged here; the reason waits in ChildProblem() for a caller that finds no
        // state.
        g_problem = "no VarnholtStore or VarnholtSamba in the server's configuration";
        return;
    }
    try
    {
        std::ostringstream notes;
        g_child =
            std::make_unique<CChildState>(settings, notes, ServerThrottleStore(), ServerAuditLog());
        if (!notes.str().empty())
            ap_log_error(APLOG_MARK, APLOG_NOTICE, 0, server, "%s", LogEntry(notes.str()).c_str());
        // Registered only once the state exists; the null cleanup does nothing in a process about
        // to exec.
        apr_pool_cleanup_register(childPool, nullptr, EndChild, apr_pool_cleanup_null);
    }
    catch (const std::exception& error)
    {
        g_problem = error.what();
        ap_log_error(APLOG_MARK, APLOG_ERR, 0, server, "cannot start: %s", g_problem.c_str());
    }
}

CChildState* Child()
{
    return g_child.get();
}

const std::string& ChildProblem()
{
    return g_problem;
}

} // namespace varnholt::apache
