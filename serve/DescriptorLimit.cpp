#include "serve/DescriptorLimit.h"

#include <algorithm>
#include <sys/resource.h>

namespace varnholt::host
{

namespace
{
// Descriptors kept for everything but connections.
constexpr rlim_t kReserved = 128;
} // namespace

unsigned ConnectionsWithinDescriptorLimit(unsigned wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return wanted;
    if (limit.rlim_cur < limit.rlim_max)
    {
        // Best effort: the soft limit stays where it was when this fails.
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    // A limit too small for the reserve still serves a few connections.
    const rlim_t room =
        limit.rlim_cur > 2 * kReserved ? limit.rlim_cur - kReserved : limit.rlim_cur / 2;
    return static_cast<unsigned>(std::min<rlim_t>(wanted, std::max<rlim_t>(room, 1)));
}

} // namespace varnholt::host
