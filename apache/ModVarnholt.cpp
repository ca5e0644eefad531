// The module record of mod_varnholt.so: its directives, its hooks and its
// authentication provider. Everything it does lives in the files it names.
#include "apache/ApacheModule.h"
#include "apache/AuthProvider.h"
#include "apache/ChildLife.h"
#include "apache/Directives.h"
#include "apache/Handler.h"
#include "apache/ServerSetup.h"
#include "apache/Settings.h"

#include <ap_provider.h>
#include <http_protocol.h>
#include <http_request.h>

namespace
{

using namespace varnholt::apache;

int ForgetSettings(apr_pool_t* /*configPool*/, apr_pool_t* /*logPool*/, apr_pool_t* /*tempPool*/)
{
    ResetSettings();
    return OK;
}

void RegisterHooks(apr_pool_t* pool)
{
    ap_hook_pre_config(ForgetSettings, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_post_config(PrepareServer, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_child_init(StartChild, nullptr, nullptr, APR_HOOK_MIDDLE);
    // Per URI: also for internal redirects, whose configuration may differ.
    ap_hook_check_access(CheckBeforeLogon, nullptr, nullptr, APR_HOOK_FIRST,
                         AP_AUTH_INTERNAL_PER_URI);
    ap_hook_handler(HandleRequest, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_insert_error_filter(GuardErrorPage, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_fixups(GuardRedirectedErrorPage, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_register_auth_provider(pool, AUTHN_PROVIDER_GROUP, kProviderName, AUTHN_PROVIDER_VERSION,
                              &kAuthProvider, AP_AUTH_INTERNAL_PER_CONF);
}

} // namespace

// Apache finds the record by its name; everything else stays hidden.
extern "C"
{
    __attribute__((visibility("default"))) module AP_MODULE_DECLARE_DATA varnholt_module = {
        STANDARD20_MODULE_STUFF,
        nullptr, // the mount is the core's path of the location: see Mount.h
        nullptr,
        nullptr, // one set of settings for the whole server: see Settings.h
        nullptr,
        kDirectives.data(),
        RegisterHooks,
        AP_MODULE_FLAG_NONE,
    };
}
