/*
 * Keeps one CRequestState per request in the module's slot of r->request_config, so that the hooks
 * of a request share the same object.
 */
#include "apache/RequestState.h"

#include "apache/ApacheModule.h"

#include <apr_pools.h>

namespace varnholt::apache
{

namespace
{

apr_status_t DeleteState(void* state)
{
    delete static_cast<CRequestState*>(state);
    return APR_SUCCESS;
}

} // namespace

CRequestState& StateOf(request_rec* r)
{
    if (auto* state =
            static_cast<CRequestState*>(ap_get_module_config(r->request_config, &varnholt_module)))
        return *state;
    auto* state = new CRequestState;
    // The pool runs no C++ destructors by itself, so this cleanup has to delete the state.
    apr_pool_cleanup_register(r->pool, state, DeleteState, apr_pool_cleanup_null);
    ap_set_module_config(r->request_config, &varnholt_module, state);
    return *state;
}

} // namespace varnholt::apache
