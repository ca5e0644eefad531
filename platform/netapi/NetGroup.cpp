// The group calls of the account API: global groups (NetGroupEnum) and local
// groups (NetLocalGroupEnum) share one paged enumeration.
#include "platform/netapi/Dispatch.h"
#include "platform/netapi/NetApi.h"
#include "platform/netapi/RecordConversion.h"

#include <limits>

namespace
{
// BeginCall has to succeed before call.backend and call.caller are dereferenced, and the level and
// resume handle are checked before the backend is asked for anything. A null resumeHandle starts
// at 0. On failure the handle keeps the value it came with.
NET_API_STATUS EnumerateGroups(EGroupScope scope, LPCWSTR serverName, DWORD level, LPBYTE* buffer,
                               DWORD prefMaxLen, LPDWORD entriesRead, LPDWORD totalEntries,
                               DWORD_PTR* resumeHandle)
{
    CCallContext call;
    if (NET_API_STATUS status = BeginCall(serverName, call))
        return status;
    if (!IsGroupReadLevel(level))
        return ERROR_INVALID_LEVEL;
    // Resume handles are group keys, which are 32-bit.
    if (resumeHandle && *resumeHandle > std::numeric_limits<std::uint32_t>::max())
        return ERROR_INVALID_PARAMETER;

    CRecordPage<CGroupRecord> page;
    auto after = static_cast<std::uint32_t>(resumeHandle ? *resumeHandle : 0);
    // An empty record is the smallest a group can pack to, so its size bounds how many could fit
    // in prefMaxLen. With 8-byte pointers that is 10 bytes at level 0 (one pointer, one
    // terminator) and 20 at level 1.
    std::size_t limit =
        EnumerationFetchLimit(prefMaxLen, PackedGroupSize(CGroupRecord{}, scope, level));
    if (NET_API_STATUS status =
            call.backend->EnumerateGroups(*call.caller, scope, after, limit, page))
        return status;

    // Only now are the real name and comment lengths known. Records past count are left out of
    // this page; the next call gets them, because the handle names the last record delivered.
    std::size_t count = EnumerationCountThatFits(page.records, prefMaxLen,
                                                 [scope, level](const CGroupRecord& group)
                                                 { return PackedGroupSize(group, scope, level); });
    *buffer = PackGroups(page.records.data(), count, scope, level);
    *entriesRead = static_cast<DWORD>(count);
    *totalEntries = page.totalFromResume;
    // With 10 groups left and 4 delivered, the handle becomes the key of the fourth and the call
    // returns ERROR_MORE_DATA. The count > 0 test also keeps the index count - 1 in range.
    bool more = count > 0 && page.totalFromResume > count;
    if (resumeHandle)
        *resumeHandle = more ? page.records[count - 1].resumeKey : 0;
    return more ? ERROR_MORE_DATA : NERR_Success;
}

// The outputs are cleared before any work, so a failing call leaves a null buffer and zero counts
// rather than the caller's old values.
NET_API_STATUS GroupEnumCall(EGroupScope scope, LPCWSTR serverName, DWORD level, LPBYTE* buffer,
                             DWORD prefMaxLen, LPDWORD entriesRead, LPDWORD totalEntries,
                             DWORD_PTR* resumeHandle) noexcept
{
    if (!buffer || !entriesRead || !totalEntries)
        return ERROR_INVALID_PARAMETER;
    *buffer = nullptr;
    *entriesRead = 0;
    *totalEntries = 0;
    return GuardedCall(
        [&]
        {
            return EnumerateGroups(scope, serverName, level, buffer, prefMaxLen, entriesRead,
                                   totalEntries, resumeHandle);
        });
}
} // namespace

extern "C"
{
    NET_API_STATUS NetGroupEnum(LPCWSTR serverName, DWORD level, LPBYTE* buffer, DWORD prefMaxLen,
                                LPDWORD entriesRead, LPDWORD totalEntries, DWORD_PTR* resumeHandle)
    {
        return GroupEnumCall(EGroupScope::Global, serverName, level, buffer, prefMaxLen,
                             entriesRead, totalEntries, resumeHandle);
    }

    NET_API_STATUS NetLocalGroupEnum(LPCWSTR serverName, DWORD level, LPBYTE* buffer,
                                     DWORD prefMaxLen, LPDWORD entriesRead, LPDWORD totalEntries,
                                     DWORD_PTR* resumeHandle)
    {
        return GroupEnumCall(EGroupScope::Local, serverName, level, buffer, prefMaxLen, entriesRead,
                             totalEntries, resumeHandle);
    }
}
