// The membership calls of the account API and the calls that add and delete
// groups: check the arguments, call the backend, pack the names.
#include "platform/netapi/Dispatch.h"
#include "platform/netapi/NetApi.h"
#include "platform/netapi/PackedBuffer.h"
#include "platform/netapi/ServerName.h"

#include <string>
#include <vector>

namespace
{
// Serves two lists with the same layout: the global groups of a user and the users of a global
// group. PackRecords runs it once to measure and once to copy, so it has to hand the same texts to
// sink both times.
constexpr auto kFillGroupUser0 = [](const CMemberName& member, GROUP_USERS_INFO_0& info, auto& sink)
{ info.grui0_name = sink.String(member.name); };

constexpr auto kFillLocalGroupUser0 =
    [](const CMemberName& member, LOCALGROUP_USERS_INFO_0& info, auto& sink)
{ info.lgrui0_name = sink.String(member.name); };

// A member's domain is the computer's own name where the backend gives
// none: the embedded database is this computer's.
std::u16string DomainAndName(const CMemberName& member)
{
    // With no domain from the backend, "alice" on a computer named PC becomes "PC\alice". If the
    // computer's name is empty too, the name goes out alone, without a leading backslash.
    const std::u16string domain = member.domain.empty() ? LocalComputerName() : member.domain;
    return domain.empty() ? member.name : domain + u"\\" + member.name;
}

// Takes the finished text instead of a CMemberName, because the domain is joined on beforehand.
// Joining it here would build every string twice, once for each packing pass.
constexpr auto kFillLocalGroupMember3 =
    [](const std::u16string& domainAndName, LOCALGROUP_MEMBERS_INFO_3& info, auto& sink)
{ info.lgrmi3_domainandname = sink.String(domainAndName); };

// A member as a caller names it: "DOMAIN\name" or the name alone. This
// computer's name as the domain is the same as none.
CMemberName ParseDomainAndName(std::u16string_view text)
{
    CMemberName member;
    // The split is at the first backslash, so "A\B\C" gives domain "A" and name "B\C".
    const std::size_t slash = text.find(u'\\');
    if (slash == std::u16string_view::npos)
    {
        member.name = text;
        return member;
    }
    const std::u16string domain(text.substr(0, slash));
    member.name = text.substr(slash + 1);
    // Leaving the domain empty gives local accounts one form, whichever way the caller wrote them.
    // On a computer named PC, "PC\alice" and "alice" both end up as name "alice" without a domain,
    // while "CORP\bob" keeps "CORP" if that is not a local name. DomainAndName goes the opposite
    // way when members are listed.
    if (!IsLocalServerName(domain.c_str()))
        member.domain = domain;
    return member;
}

// Every list is delivered whole, whatever the preferred length says.
void SetCounts(std::size_t count, LPDWORD entriesRead, LPDWORD totalEntries)
{
    *entriesRead = static_cast<DWORD>(count);
    *totalEntries = static_cast<DWORD>(count);
}

// Answers for both scopes; only the record type differs at the end. The outputs are written after
// the last check, so the cleared values from ListCall stand whenever a status other than success
// is returned.
NET_API_STATUS UserGroups(EGroupScope scope, LPCWSTR serverName, LPCWSTR userName, DWORD level,
                          DWORD flags, LPBYTE* buffer, LPDWORD entriesRead, LPDWORD totalEntries)
{
    CCallContext call;
    if (NET_API_STATUS status = BeginCall(serverName, call))
        return status;
    if (level != 0)
        return ERROR_INVALID_LEVEL;
    // Any flag bit other than LG_INCLUDE_INDIRECT is refused rather than ignored. The global call
    // passes 0 and so always passes this test.
    if (!userName || (flags & ~LG_INCLUDE_INDIRECT) != 0)
        return ERROR_INVALID_PARAMETER;
    std::vector<CMemberName> groups;
    // The single flag becomes a bool for the backend, so the API's flag values stay on this side
    // of the interface.
    if (NET_API_STATUS status = call.backend->GetUserGroups(
            *call.caller, userName, scope, (flags & LG_INCLUDE_INDIRECT) != 0, groups))
        return status;
    *buffer = scope == EGroupScope::Global
                  ? PackRecords<GROUP_USERS_INFO_0>(groups.data(), groups.size(), kFillGroupUser0)
                  : PackRecords<LOCALGROUP_USERS_INFO_0>(groups.data(), groups.size(),
                                                         kFillLocalGroupUser0);
    // A user in no groups is a success with a null buffer and both counts 0, since PackRecords
    // allocates nothing for an empty list.
    SetCounts(groups.size(), entriesRead, totalEntries);
    return NERR_Success;
}

// Lists the members of one group, as plain names for a global group and as domain and name for a
// local one. The resume handle is read but never written: the whole list comes back in one call,
// so there is no position to hand out.
NET_API_STATUS GroupMembers(EGroupScope scope, LPCWSTR serverName, LPCWSTR groupName, DWORD level,
                            LPBYTE* buffer, LPDWORD entriesRead, LPDWORD totalEntries,
                            DWORD_PTR* resumeHandle)
{
    CCallContext call;
    if (NET_API_STATUS status = BeginCall(serverName, call))
        return status;
    // Each scope has exactly one level, the one whose record is packed below: 0 for global groups,
    // 3 for local ones. Level 0 on a local group is therefore ERROR_INVALID_LEVEL.
    if (level != (scope == EGroupScope::Global ? 0u : 3u))
        return ERROR_INVALID_LEVEL;
    // A null handle or a handle of 0 means "from the start", the only start there is. Any other
    // value cannot have come from this function, so it is refused instead of being answered with
    // the full list again.
    if (!groupName || (resumeHandle && *resumeHandle != 0))
        return ERROR_INVALID_PARAMETER;
    std::vector<CMemberName> members;
    if (NET_API_STATUS status =
            call.backend->GetGroupMembers(*call.caller, scope, groupName, members))
        return status;
    if (scope == EGroupScope::Global)
        *buffer = PackRecords<GROUP_USERS_INFO_0>(members.data(), members.size(), kFillGroupUser0);
    else
    {
        // The joined names have to outlive the packing call, which reads them in both passes; the
        // block gets its own copies, so the vector can go afterwards.
        std::vector<std::u16string> names;
        names.reserve(members.size());
        for (const CMemberName& member : members)
            names.push_back(DomainAndName(member));
        *buffer = PackRecords<LOCALGROUP_MEMBERS_INFO_3>(names.data(), names.size(),
                                                         kFillLocalGroupMember3);
    }
    SetCounts(members.size(), entriesRead, totalEntries);
    return NERR_Success;
}

// The common end of all four add and remove calls; scope and change tell the backend which one it
// is. The members arrive already parsed, and the backend's status is returned unaltered.
NET_API_STATUS ChangeMembers(EGroupScope scope, LPCWSTR serverName, LPCWSTR groupName,
                             const std::vector<CMemberName>& members, EMembershipChange change)
{
    CCallContext call;
    if (NET_API_STATUS status = BeginCall(serverName, call))
        return status;
    if (!groupName)
        return ERROR_INVALID_PARAMETER;
    return call.backend->ChangeGroupMembers(*call.caller, scope, groupName, members, change);
}

// Checks the level and the array before ChangeMembers looks at the server name, so a wrong level
// is reported even when the server name is wrong as well. buffer has to hold totalEntries records,
// because the loop reads that many.
NET_API_STATUS ChangeLocalMembers(LPCWSTR serverName, LPCWSTR groupName, DWORD level, LPBYTE buffer,
                                  DWORD totalEntries, EMembershipChange change)
{
    if (level != 3)
        return ERROR_INVALID_LEVEL;
    if (!buffer || totalEntries == 0)
        return ERROR_INVALID_PARAMETER;
    const auto* records = reinterpret_cast<const LOCALGROUP_MEMBERS_INFO_3*>(buffer);
    // The whole array is parsed before the backend is called. If the third of five entries has a
    // null name, the call fails and none of the five is changed. Duplicates are passed on as they
    // are.
    std::vector<CMemberName> members;
    for (DWORD i = 0; i < totalEntries; ++i)
    {
        if (!records[i].lgrmi3_domainandname)
            return ERROR_INVALID_PARAMETER;
        members.push_back(ParseDomainAndName(records[i].lgrmi3_domainandname));
    }
    return ChangeMembers(EGroupScope::Local, serverName, groupName, members, change);
}

// A global group takes one member per call. The null test has to come first, because the name is
// turned into a string before ChangeMembers runs.
NET_API_STATUS ChangeGlobalMember(LPCWSTR serverName, LPCWSTR groupName, LPCWSTR userName,
                                  EMembershipChange change)
{
    if (!userName)
        return ERROR_INVALID_PARAMETER;
    // A list of one member with an empty domain. The user name is not searched for a backslash
    // here, unlike the names given for local groups.
    return ChangeMembers(EGroupScope::Global, serverName, groupName, {{u"", userName}}, change);
}

// GROUP_INFO_0/1 and LOCALGROUP_INFO_0/1 begin alike: the name, then (at
// level 1) the comment.
NET_API_STATUS AddGroup(EGroupScope scope, LPCWSTR serverName, DWORD level, LPBYTE buffer)
{
    // Local group records are read below through the GROUP_INFO types, so the two layouts have to
    // agree. This stops the build if their sizes ever differ; it does not compare the order of the
    // fields.
    static_assert(sizeof(GROUP_INFO_1) == sizeof(LOCALGROUP_INFO_1));
    CCallContext call;
    if (NET_API_STATUS status = BeginCall(serverName, call))
        return status;
    if (level != 0 && level != 1)
        return ERROR_INVALID_LEVEL;
    if (!buffer)
        return ERROR_INVALID_PARAMETER;
    CGroupRecord group;
    LPCWSTR name = nullptr;
    LPCWSTR comment = nullptr;
    // A level 0 record ends after the name, so the comment may be read only at level 1; reading it
    // at level 0 would run past the caller's record.
    if (level == 0)
        name = reinterpret_cast<const GROUP_INFO_0*>(buffer)->grpi0_name;
    else
    {
        const auto* info = reinterpret_cast<const GROUP_INFO_1*>(buffer);
        name = info->grpi1_name;
        comment = info->grpi1_comment;
    }
    if (!name)
        return ERROR_INVALID_PARAMETER;
    group.name = name;
    // A null comment is allowed and leaves the new record's comment as it was constructed. A
    // string cannot be built from a null pointer, so the test is needed.
    if (comment)
        group.comment = comment;
    return call.backend->AddGroup(*call.caller, scope, group);
}

// The server name is checked before the group name, so with both wrong the caller gets the status
// for the server.
NET_API_STATUS DeleteGroup(EGroupScope scope, LPCWSTR serverName, LPCWSTR groupName)
{
    CCallContext call;
    if (NET_API_STATUS status = BeginCall(serverName, call))
        return status;
    if (!groupName)
        return ERROR_INVALID_PARAMETER;
    return call.backend->DeleteGroup(*call.caller, scope, groupName);
}

// The shared start of the four list calls. It rejects null outputs before clearing them and before
// body runs, which is why UserGroups and GroupMembers write through the pointers without checking.
// body captures the caller's arguments by reference and is used only while that call is still on
// the stack.
template <class Body>
NET_API_STATUS ListCall(LPBYTE* buffer, LPDWORD entriesRead, LPDWORD totalEntries,
                        Body body) noexcept
{
    if (!buffer || !entriesRead || !totalEntries)
        return ERROR_INVALID_PARAMETER;
    *buffer = nullptr;
    *entriesRead = 0;
    *totalEntries = 0;
    // Packing can throw std::bad_alloc, and an exception that left this noexcept function would
    // end the process, so body is run through GuardedCall and not called directly.
    return GuardedCall(body);
}

void ClearParmErr(LPDWORD parmErr)
{
    // The output is optional. It is cleared before the add is tried, so the caller sees 0 whatever
    // the add returns.
    if (parmErr)
        *parmErr = 0;
}
} // namespace

extern "C"
{
    // The unnamed DWORD is the preferred length, which has no effect because the list is not
    // paged. This call has no flags parameter, so 0 is passed and indirect membership is not asked
    // for.
    NET_API_STATUS NetUserGetGroups(LPCWSTR serverName, LPCWSTR userName, DWORD level,
                                    LPBYTE* buffer, DWORD, LPDWORD entriesRead,
                                    LPDWORD totalEntries)
    {
        return ListCall(buffer, entriesRead, totalEntries,
                        [&]
                        {
                            return UserGroups(EGroupScope::Global, serverName, userName, level, 0,
                                              buffer, entriesRead, totalEntries);
                        });
    }

    NET_API_STATUS NetUserGetLocalGroups(LPCWSTR serverName, LPCWSTR userName, DWORD level,
                                         DWORD flags, LPBYTE* buffer, DWORD, LPDWORD entriesRead,
                                         LPDWORD totalEntries)
    {
        return ListCall(buffer, entriesRead, totalEntries,
                        [&]
                        {
                            return UserGroups(EGroupScope::Local, serverName, userName, level,
                                              flags, buffer, entriesRead, totalEntries);
                        });
    }

    // Shares GroupMembers with the local call, but accepts level 0 only and gives names without a
    // domain.
    NET_API_STATUS NetGroupGetUsers(LPCWSTR serverName, LPCWSTR groupName, DWORD level,
                                    LPBYTE* buffer, DWORD, LPDWORD entriesRead,
                                    LPDWORD totalEntries, DWORD_PTR* resumeHandle)
    {
        return ListCall(buffer, entriesRead, totalEntries,
                        [&]
                        {
                            return GroupMembers(EGroupScope::Global, serverName, groupName, level,
                                                buffer, entriesRead, totalEntries, resumeHandle);
                        });
    }

    NET_API_STATUS NetLocalGroupGetMembers(LPCWSTR serverName, LPCWSTR groupName, DWORD level,
                                           LPBYTE* buffer, DWORD, LPDWORD entriesRead,
                                           LPDWORD totalEntries, DWORD_PTR* resumeHandle)
    {
        return ListCall(buffer, entriesRead, totalEntries,
                        [&]
                        {
                            return GroupMembers(EGroupScope::Local, serverName, groupName, level,
                                                buffer, entriesRead, totalEntries, resumeHandle);
                        });
    }

    NET_API_STATUS NetGroupAddUser(LPCWSTR serverName, LPCWSTR groupName, LPCWSTR userName)
    {
        return GuardedCall(
            [&] {
                return ChangeGlobalMember(serverName, groupName, userName, EMembershipChange::Add);
            });
    }

    NET_API_STATUS NetGroupDelUser(LPCWSTR serverName, LPCWSTR groupName, LPCWSTR userName)
    {
        return GuardedCall(
            [&] {
                return ChangeGlobalMember(serverName, groupName, userName,
                                          EMembershipChange::Remove);
            });
    }

    // Adding and removing differ only in the last argument, so both take the same level 3 records
    // and fail on the same input.
    NET_API_STATUS NetLocalGroupAddMembers(LPCWSTR serverName, LPCWSTR groupName, DWORD level,
                                           LPBYTE buffer, DWORD totalEntries)
    {
        return GuardedCall(
            [&]
            {
                return ChangeLocalMembers(serverName, groupName, level, buffer, totalEntries,
                                          EMembershipChange::Add);
            });
    }

    NET_API_STATUS NetLocalGroupDelMembers(LPCWSTR serverName, LPCWSTR groupName, DWORD level,
                                           LPBYTE buffer, DWORD totalEntries)
    {
        return GuardedCall(
            [&]
            {
                return ChangeLocalMembers(serverName, groupName, level, buffer, totalEntries,
                                          EMembershipChange::Remove);
            });
    }

    NET_API_STATUS NetGroupAdd(LPCWSTR serverName, DWORD level, LPBYTE buffer, LPDWORD parmErr)
    {
        ClearParmErr(parmErr);
        return GuardedCall([&]
                           { return AddGroup(EGroupScope::Global, serverName, level, buffer); });
    }

    NET_API_STATUS NetGroupDel(LPCWSTR serverName, LPCWSTR groupName)
    {
        return GuardedCall([&] { return DeleteGroup(EGroupScope::Global, serverName, groupName); });
    }

    // Uses the same AddGroup as the global call; the scope is all that tells the backend which
    // kind of group to create.
    NET_API_STATUS NetLocalGroupAdd(LPCWSTR serverName, DWORD level, LPBYTE buffer, LPDWORD parmErr)
    {
        ClearParmErr(parmErr);
        return GuardedCall([&] { return AddGroup(EGroupScope::Local, serverName, level, buffer); });
    }

    NET_API_STATUS NetLocalGroupDel(LPCWSTR serverName, LPCWSTR groupName)
    {
        return GuardedCall([&] { return DeleteGroup(EGroupScope::Local, serverName, groupName); });
    }
}
