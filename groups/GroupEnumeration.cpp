#include "groups/GroupEnumeration.h"

#include "accounts/NetBuffer.h"
#include "accounts/StoreText.h"

namespace
{
// Level 1 of both kinds: the name and the comment.
constexpr DWORD kGroupLevel = 1;
constexpr DWORD kPreferredSize = 1600;

using EnumerateCall = NET_API_STATUS (*)(LPCWSTR, DWORD, LPBYTE*, DWORD, LPDWORD, LPDWORD,
                                         DWORD_PTR*);

SGroupEntry ToEntry(const LOCALGROUP_INFO_1& group)
{
    return {StoreTextToAnsi(group.lgrpi1_name), StoreTextToAnsi(group.lgrpi1_comment)};
}

SGroupEntry ToEntry(const GROUP_INFO_1& group)
{
    return {StoreTextToAnsi(group.grpi1_name), StoreTextToAnsi(group.grpi1_comment)};
}

template <class Info>
NET_API_STATUS EnumerateAll(EnumerateCall call, std::vector<SGroupEntry>& groups)
{
    DWORD_PTR resumeHandle = 0;
    NET_API_STATUS status = ERROR_MORE_DATA;
    while (status == ERROR_MORE_DATA)
    {
        CNetBuffer buffer;
        DWORD entriesRead = 0;
        DWORD totalEntries = 0;
        status = call(nullptr, kGroupLevel, buffer.Receive(), kPreferredSize, &entriesRead,
                      &totalEntries, &resumeHandle);
        if (status != NERR_Success && status != ERROR_MORE_DATA)
            return status;
        // A store that reports more but delivers nothing would be asked
        // the same question for ever.
        if (status == ERROR_MORE_DATA && entriesRead == 0)
            return NERR_InternalError;
        const Info* records = buffer.As<Info>();
        for (DWORD i = 0; records != nullptr && i < entriesRead; ++i)
            groups.push_back(ToEntry(records[i]));
    }
    return NERR_Success;
}
} // namespace

NET_API_STATUS EnumerateAllGroups(EGroupKind kind, std::vector<SGroupEntry>& groups)
{
    if (kind == EGroupKind::Local)
        return EnumerateAll<LOCALGROUP_INFO_1>(&NetLocalGroupEnum, groups);
    return EnumerateAll<GROUP_INFO_1>(&NetGroupEnum, groups);
}
