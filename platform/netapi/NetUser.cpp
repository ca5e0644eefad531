// The user calls of the account API: check the arguments, convert the NT
// record to the normalised one, call the backend, pack the answer.
#include "platform/netapi/AnsiCodePage.h"
#include "platform/netapi/ChangeReport.h"
#include "platform/netapi/Dispatch.h"
#include "platform/netapi/NetApi.h"
#include "platform/netapi/RecordConversion.h"
#include "platform/netapi/ServerName.h"

namespace
{
// A name given, and one the store could hold: ill-formed bytes of the ANSI
// code page name no account.
bool IsStorableName(LPCWSTR userName)
{
    // The null test has to come first, as the text check reads the string.
    return userName && IsStorableText(userName);
}

// Pages as the group enumeration does, with two differences: the resume handle is already a DWORD,
// so it needs no range check, and the filter goes to the backend unexamined.
NET_API_STATUS EnumerateUsers(LPCWSTR serverName, DWORD level, DWORD filter, LPBYTE* buffer,
                              DWORD prefMaxLen, LPDWORD entriesRead, LPDWORD totalEntries,
                              LPDWORD resumeHandle)
{
    CCallContext call;
    if (NET_API_STATUS status = BeginCall(serverName, call))
        return status;
    if (!IsUserReadLevel(level))
        return ERROR_INVALID_LEVEL;

    CRecordPage<CUserRecord> page;
    std::uint32_t after = resumeHandle ? *resumeHandle : 0;
    // The size of an empty record is the least any user can take at this level, so it bounds how
    // many records are worth fetching. At level 0 with 8-byte pointers it is 10 bytes.
    std::size_t limit = EnumerationFetchLimit(prefMaxLen, PackedUserSize(CUserRecord{}, level));
    // UserFieldsForLevel tells the backend which fields this level packs, so a list of names need
    // not ask for whole records.
    if (NET_API_STATUS status = call.backend->EnumerateUsers(
            *call.caller, filter, UserFieldsForLevel(level), after, limit, page))
        return status;

    // Measured with the same fill functions that PackUsers uses, so the sizes that decide the cut
    // are the sizes written.
    std::size_t count = EnumerationCountThatFits(page.records, prefMaxLen,
                                                 [level](const CUserRecord& user)
                                                 { return PackedUserSize(user, level); });
    *buffer = PackUsers(page.records.data(), count, level);
    *entriesRead = static_cast<DWORD>(count);
    *totalEntries = page.totalFromResume;
    // With 50 users left and 20 delivered, the handle takes the key of the twentieth and the
    // caller calls again. When the last user is delivered the handle returns to 0, the value that
    // also starts a new enumeration.
    bool more = count > 0 && page.totalFromResume > count;
    if (resumeHandle)
        *resumeHandle = more ? page.records[count - 1].resumeKey : 0;
    return more ? ERROR_MORE_DATA : NERR_Success;
}

// Packs an array of one record. If the backend finds no user or fails, its status is returned and
// the buffer stays null, as NetUserGetInfo set it.
NET_API_STATUS GetUser(LPCWSTR serverName, LPCWSTR userName, DWORD level, LPBYTE* buffer)
{
    CCallContext call;
    if (NET_API_STATUS status = BeginCall(serverName, call))
        return status;
    if (!IsUserReadLevel(level))
        return ERROR_INVALID_LEVEL;
    if (!IsStorableName(userName))
        return ERROR_INVALID_PARAMETER;

    CUserRecord user;
    if (NET_API_STATUS status = call.backend->GetUser(*call.caller, userName, user))
        return status;
    *buffer = PackUsers(&user, 1, level);
    return NERR_Success;
}

NET_API_STATUS SetUser(LPCWSTR serverName, LPCWSTR userName, DWORD level, LPBYTE info)
{
    CCallContext call;
    if (NET_API_STATUS status = BeginCall(serverName, call))
        return status;
    // These are the levels UserChangesFromInfo can convert. Levels 0 and 10 can be read but not
    // set, and 1003 can be set but not read.
    if (level != 1 && level != 3 && level != 1003)
        return ERROR_INVALID_LEVEL;
    if (!IsStorableName(userName) || !info)
        return ERROR_INVALID_PARAMETER;

    CUserChanges changes;
    // The record is converted and its texts checked before the backend is called, so one bad field
    // means that no field is changed.
    if (NET_API_STATUS status = UserChangesFromInfo(level, info, changes))
        return status;
    return call.backend->SetUser(*call.caller, userName, changes);
}

NET_API_STATUS AddUser(LPCWSTR serverName, DWORD level, LPBYTE info)
{
    CCallContext call;
    if (NET_API_STATUS status = BeginCall(serverName, call))
        return status;
    // Level 1003 is missing here because its record is only a password and names no user to
    // create.
    if (level != 1 && level != 3)
        return ERROR_INVALID_LEVEL;
    if (!info)
        return ERROR_INVALID_PARAMETER;

    CNewUser user;
    // The name is checked in here along with the other texts, which is why IsStorableName is not
    // called.
    if (NET_API_STATUS status = NewUserFromInfo(level, info, user))
        return status;
    return call.backend->AddUser(*call.caller, user);
}

NET_API_STATUS DeleteUser(LPCWSTR serverName, LPCWSTR userName)
{
    CCallContext call;
    if (NET_API_STATUS status = BeginCall(serverName, call))
        return status;
    if (!IsStorableName(userName))
        return ERROR_INVALID_PARAMETER;
    return call.backend->DeleteUser(*call.caller, userName);
}

// The only user call that does without BeginCall. It checks the server name and fetches the
// backend itself, so it works for a caller with no account token.
NET_API_STATUS ChangePassword(LPCWSTR domainName, LPCWSTR userName, LPCWSTR oldPassword,
                              LPCWSTR newPassword)
{
    if (!IsLocalServerName(domainName))
        return NERR_InvalidComputer;
    if (!userName || !oldPassword || !newPassword)
        return ERROR_INVALID_PARAMETER;
    // No identity: the old password is the proof.
    const std::shared_ptr<IAccountBackend> backend = CurrentAccountBackend();
    // Without a backend there is nothing to check the old password against, so the change is
    // refused. The shared_ptr keeps the backend alive until the call below has returned.
    if (!backend)
        return ERROR_ACCESS_DENIED;
    return backend->ChangePassword(userName, CSecret(oldPassword), CSecret(newPassword));
}

// Whether a NetUserSetInfo record carries a new password; read before the
// call, which checks the record itself.
bool SetsPassword(DWORD level, const BYTE* info)
{
    // This runs outside GuardedCall and before any argument is checked, so it has to cope with a
    // null record and with unknown levels. It looks only at the pointer, never at the text: an
    // empty password counts as one being set.
    if (!info)
        return false;
    switch (level)
    {
    case 1003:
        return reinterpret_cast<const USER_INFO_1003*>(info)->usri1003_password != nullptr;
    case 1:
        return reinterpret_cast<const USER_INFO_1*>(info)->usri1_password != nullptr;
    case 3:
        return reinterpret_cast<const USER_INFO_3*>(info)->usri3_password != nullptr;
    default:
        return false;
    }
}

// The name a NetUserAdd record gives, at the levels that have one there.
LPCWSTR NewUserName(DWORD level, const BYTE* info)
{
    // Like SetsPassword, this runs on unchecked arguments. The result points into the caller's
    // record and may be null, which Reported turns into an empty target.
    if (!info)
        return nullptr;
    if (level == 1)
        return reinterpret_cast<const USER_INFO_1*>(info)->usri1_name;
    if (level == 3)
        return reinterpret_cast<const USER_INFO_3*>(info)->usri3_name;
    return nullptr;
}

// Reports the outcome, success or failure, and hands the result back unaltered so it can wrap a
// return value.
NET_API_STATUS Reported(EAccountChange change, LPCWSTR target, NET_API_STATUS result) noexcept
{
    // Either pointer may be null, and a string view must not be built from a null pointer, hence
    // the two tests. The views refer to memory owned by others and are valid for this report, not
    // for keeping.
    const CAccountToken* caller = CurrentAccountToken();
    ReportAccountChange({change, caller ? std::u16string_view(caller->UserName()) : u"",
                         target ? std::u16string_view(target) : u"", result});
    return result;
}

// No faulty field is ever singled out; 0 says "none".
void ClearParmErr(LPDWORD parmErr)
{
    if (parmErr)
        *parmErr = 0;
}
} // namespace

extern "C"
{
    NET_API_STATUS NetUserEnum(LPCWSTR serverName, DWORD level, DWORD filter, LPBYTE* buffer,
                               DWORD prefMaxLen, LPDWORD entriesRead, LPDWORD totalEntries,
                               LPDWORD resumeHandle)
    {
        // EnumerateUsers writes through these three without checking. resumeHandle is left out
        // because it may be null.
        if (!buffer || !entriesRead || !totalEntries)
            return ERROR_INVALID_PARAMETER;
        *buffer = nullptr;
        *entriesRead = 0;
        *totalEntries = 0;
        return GuardedCall(
            [&]
            {
                return EnumerateUsers(serverName, level, filter, buffer, prefMaxLen, entriesRead,
                                      totalEntries, resumeHandle);
            });
    }

    NET_API_STATUS NetUserGetInfo(LPCWSTR serverName, LPCWSTR userName, DWORD level, LPBYTE* buffer)
    {
        if (!buffer)
            return ERROR_INVALID_PARAMETER;
        *buffer = nullptr;
        return GuardedCall([&] { return GetUser(serverName, userName, level, buffer); });
    }

    NET_API_STATUS NetUserSetInfo(LPCWSTR serverName, LPCWSTR userName, DWORD level, LPBYTE buffer,
                                  LPDWORD parmErr)
    {
        ClearParmErr(parmErr);
        // One call can change the password and other fields together; it is then reported as
        // SetPassword. A level 1 record with a null password is reported as SetUser.
        const EAccountChange change =
            SetsPassword(level, buffer) ? EAccountChange::SetPassword : EAccountChange::SetUser;
        // The guarded call is an argument, so it has finished before Reported starts and the
        // report carries the final status.
        return Reported(change, userName,
                        GuardedCall([&] { return SetUser(serverName, userName, level, buffer); }));
    }

    NET_API_STATUS NetUserAdd(LPCWSTR serverName, DWORD level, LPBYTE buffer, LPDWORD parmErr)
    {
        ClearParmErr(parmErr);
        // At a level without a name, such as 0, the target is empty, and the failed attempt is
        // still reported.
        return Reported(EAccountChange::AddUser, NewUserName(level, buffer),
                        GuardedCall([&] { return AddUser(serverName, level, buffer); }));
    }

    NET_API_STATUS NetUserChangePassword(LPCWSTR domainName, LPCWSTR userName, LPCWSTR oldPassword,
                                         LPCWSTR newPassword)
    {
        // Reported is not used here, since it would name the current token's user as the one
        // acting, and this call needs no token.
        const NET_API_STATUS result = GuardedCall(
            [&] { return ChangePassword(domainName, userName, oldPassword, newPassword); });
        // The account acts on itself.
        ReportAccountChange({EAccountChange::ChangePassword,
                             userName ? std::u16string_view(userName) : u"",
                             userName ? std::u16string_view(userName) : u"", result});
        return result;
    }

    NET_API_STATUS NetUserDel(LPCWSTR serverName, LPCWSTR userName)
    {
        return Reported(EAccountChange::DeleteUser, userName,
                        GuardedCall([&] { return DeleteUser(serverName, userName); }));
    }
}
