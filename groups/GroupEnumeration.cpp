/*
 * Reads one kind of group from the network account API into CGroupEntry values. EnumerateAllGroups
 * pairs an API call with its record type, EnumerateAll passes EnumerateBlocks one step that
 * fetches a block and one that consumes it, and a ToEntry overload converts each record.
 */
#include "groups/GroupEnumeration.h"

#include "accounts/Enumeration.h"
#include "accounts/StoreText.h"

namespace
{
// Level 1 of both kinds: the name and the comment.
constexpr DWORD kGroupLevel = 1;
constexpr DWORD kPreferredSize = 1600;

using EnumerateCall = NET_API_STATUS (*)(LPCWSTR, DWORD, LPBYTE*, DWORD, LPDWORD, LPDWORD,
                                         DWORD_PTR*);

CGroupEntry ToEntry(const LOCALGROUP_INFO_1& group)
{
    return {StoreTextToAnsi(group.lgrpi1_name), StoreTextToAnsi(group.lgrpi1_comment)};
}

CGroupEntry ToEntry(const GROUP_INFO_1& group)
{
    return {StoreTextToAnsi(group.grpi1_name), StoreTextToAnsi(group.grpi1_comment)};
}

// Info must be the record that call returns at kGroupLevel: the buffer is untyped, so the compiler
// cannot catch a wrong pair.
template <class Info>
NET_API_STATUS EnumerateAll(EnumerateCall call, std::vector<CGroupEntry>& groups)
{
    // Kept outside the fetch step, so that each call resumes where the last one stopped.
    DWORD_PTR resumeHandle = 0;
    return EnumerateBlocks(
        [&](LPBYTE* buffer, DWORD* entriesRead, DWORD* totalEntries)
        {
            return call(nullptr, kGroupLevel, buffer, kPreferredSize, entriesRead, totalEntries,
                        &resumeHandle);
        },
        [&](const CNetBuffer& buffer, DWORD entriesRead, DWORD /*totalEntries*/)
        {
            const Info* records = buffer.As<Info>();
            for (DWORD i = 0; i < entriesRead; ++i)
                groups.push_back(ToEntry(records[i]));
        });
}
} // namespace

NET_API_STATUS EnumerateAllGroups(EGroupKind kind, std::vector<CGroupEntry>& groups)
{
    if (kind == EGroupKind::Local)
        return EnumerateAll<LOCALGROUP_INFO_1>(&NetLocalGroupEnum, groups);
    return EnumerateAll<GROUP_INFO_1>(&NetGroupEnum, groups);
}
