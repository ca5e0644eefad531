/*
 * Serves group enumerations from two in-memory lists, one for each scope, and answers every
 * account operation with a fixed error. An enumeration counts itself, may be refused from a chosen
 * call on, and otherwise returns the groups that follow the caller's key. The caller continues by
 * passing the last key it received.
 */
#include "tests/groups/ChosenGroupsBackend.h"

// With 60 groups, afterKey 20 and maxCount 10, the page gets keys 21 to 30 and a total of 40. A
// key at or past the end gives an empty page, a total of 0 and success.
NET_API_STATUS CChosenGroupsBackend::EnumerateGroups(const CAccountToken&, EGroupScope scope,
                                                     std::uint32_t afterKey, std::size_t maxCount,
                                                     CRecordPage<CGroupRecord>& page)
{
    CChosenScope& chosen = scope == EGroupScope::Local ? Local : Global;
    // Counted before the check, so refused calls count too and a limit of 1 refuses the very
    // first. A limit of 0 refuses none. A refusal leaves page untouched.
    ++chosen.Calls;
    if (chosen.RefuseFromCall != 0 && chosen.Calls >= chosen.RefuseFromCall)
        return chosen.Refusal;
    // The resume key of a group is its position, counted from 1.
    page.records.clear();
    page.totalFromResume = 0;
    for (std::size_t i = afterKey; i < chosen.Groups.size(); ++i)
    {
        // Groups beyond maxCount are counted as well, so the loop runs on after the page is full.
        ++page.totalFromResume;
        if (page.records.size() < maxCount)
            page.records.push_back({static_cast<std::uint32_t>(i + 1), chosen.Groups[i].Name,
                                    chosen.Groups[i].Comment});
    }
    return NERR_Success;
}

NET_API_STATUS CChosenGroupsBackend::EnumerateUsers(const CAccountToken&, DWORD, EUserFields,
                                                    std::uint32_t, std::size_t,
                                                    CRecordPage<CUserRecord>&)
{
    return ERROR_ACCESS_DENIED;
}

NET_API_STATUS CChosenGroupsBackend::GetUser(const CAccountToken&, std::u16string_view,
                                             CUserRecord&)
{
    return NERR_UserNotFound;
}

NET_API_STATUS CChosenGroupsBackend::SetUser(const CAccountToken&, std::u16string_view,
                                             const CUserChanges&)
{
    return NERR_UserNotFound;
}

NET_API_STATUS CChosenGroupsBackend::AddUser(const CAccountToken&, const CNewUser&)
{
    return ERROR_ACCESS_DENIED;
}

NET_API_STATUS CChosenGroupsBackend::DeleteUser(const CAccountToken&, std::u16string_view)
{
    return NERR_UserNotFound;
}

NET_API_STATUS CChosenGroupsBackend::Logon(std::u16string_view, const CSecret&, CLogonResult&)
{
    return ERROR_LOGON_FAILURE;
}

NET_API_STATUS CChosenGroupsBackend::SetPasswordByName(std::u16string_view, const CSecret&)
{
    return NERR_UserNotFound;
}

NET_API_STATUS CChosenGroupsBackend::GetAccountGeneration(std::u16string_view, std::uint64_t&)
{
    return NERR_UserNotFound;
}
