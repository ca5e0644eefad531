/*
 * Tests the server name before the thread's identity and the backend, so a wrong server is
 * reported even to a caller without a token.
 */
#include "platform/netapi/Dispatch.h"

#include "platform/netapi/ServerName.h"

#include <algorithm>
#include <limits>

NET_API_STATUS BeginCall(LPCWSTR serverName, CCallContext& context)
{
    if (!IsLocalServerName(serverName))
        return NERR_InvalidComputer;
    context.caller = CurrentAccountToken();
    if (!context.caller)
        return ERROR_ACCESS_DENIED;
    context.backend = CurrentAccountBackend();
    if (!context.backend)
        return ERROR_ACCESS_DENIED;
    return NERR_Success;
}

std::size_t EnumerationFetchLimit(DWORD prefMaxLen, std::size_t minRecordBytes)
{
    if (prefMaxLen == MAX_PREFERRED_LENGTH)
        return std::numeric_limits<std::size_t>::max();
    // With 40-byte records, 100 bytes give 2 and 10 bytes give 0, raised to 1; minRecordBytes must
    // not be zero.
    return std::max<std::size_t>(1, prefMaxLen / minRecordBytes);
}
