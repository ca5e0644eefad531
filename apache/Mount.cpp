#include "apache/Mount.h"

#include "apache/ApacheModule.h"

#include <cstring>
#include <http_core.h>

namespace varnholt::apache
{

const char* MountOf(request_rec* r)
{
    const auto* core =
        static_cast<const core_dir_config*>(ap_get_core_module_config(r->per_dir_config));
    if (!core || !core->d || core->r || core->d_is_fnmatch)
        return nullptr;
    // The host redirects "/" to the mount: "/" itself cannot be one.
    if (core->d[0] != '/' || std::strcmp(core->d, "/") == 0)
        return nullptr;
    return core->d;
}

} // namespace varnholt::apache
