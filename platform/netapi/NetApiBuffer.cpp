#include "platform/netapi/NetApi.h"

#include <cstdlib>

extern "C"
{
    // Every block comes from CPackedBuffer, which takes it from malloc.
    NET_API_STATUS NetApiBufferFree(void* buffer)
    {
        std::free(buffer);
        return NERR_Success;
    }
}
