// The account database behind the account API. The host picks one backend
// at start (the embedded SQLite store, or a Samba domain) and hands it to
// SetAccountBackend; the dispatcher and the module never learn which.
//
// Every call returns an NT result code; a backend maps its own errors at its
// edge and never throws. Each call is one whole operation: it happens
// completely or not at all. Calls arrive on many threads at once.
#pragma once

#include "platform/netapi/AccountRecords.h"
#include "platform/netapi/NetApiExport.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class CAccountToken;

class IAccountBackend
{
public:
    virtual ~IAccountBackend() = default;

    // Users with a resume key greater than afterKey, in key order, at most
    // maxCount of them. filter is NetUserEnum's account-type filter (0 = all).
    virtual NET_API_STATUS EnumerateUsers(const CAccountToken& caller, DWORD filter,
                                          EUserFields fields, std::uint32_t afterKey,
                                          std::size_t maxCount, CRecordPage<CUserRecord>& page) = 0;
    virtual NET_API_STATUS GetUser(const CAccountToken& caller, std::u16string_view name,
                                   CUserRecord& user) = 0;
    virtual NET_API_STATUS SetUser(const CAccountToken& caller, std::u16string_view name,
                                   const CUserChanges& changes) = 0;
    virtual NET_API_STATUS AddUser(const CAccountToken& caller, const CNewUser& user) = 0;
    virtual NET_API_STATUS DeleteUser(const CAccountToken& caller, std::u16string_view name) = 0;
    virtual NET_API_STATUS EnumerateGroups(const CAccountToken& caller, EGroupScope scope,
                                           std::uint32_t afterKey, std::size_t maxCount,
                                           CRecordPage<CGroupRecord>& page) = 0;

    // Membership and groups. A backend without groups of its own keeps
    // these defaults, which answer ERROR_NOT_SUPPORTED. Reads are open to
    // every logged-on account, writes to administrators
    // (ERROR_ACCESS_DENIED).
    //
    // The groups of scope that user belongs to; includeIndirect adds the
    // local groups it reaches through a global group. NERR_UserNotFound.
    virtual NET_API_STATUS GetUserGroups(const CAccountToken& /*caller*/,
                                         std::u16string_view /*user*/, EGroupScope /*scope*/,
                                         bool /*includeIndirect*/,
                                         std::vector<CMemberName>& /*groups*/)
    {
        return ERROR_NOT_SUPPORTED;
    }
    // The direct members of a group: users, and for a local group also
    // global groups. NERR_GroupNotFound.
    virtual NET_API_STATUS GetGroupMembers(const CAccountToken& /*caller*/, EGroupScope /*scope*/,
                                           std::u16string_view /*group*/,
                                           std::vector<CMemberName>& /*members*/)
    {
        return ERROR_NOT_SUPPORTED;
    }
    // Adds or removes members, all of them or none. A global group takes
    // users (NERR_UserNotFound, NERR_UserInGroup, NERR_UserNotInGroup), a
    // local group users and global groups (ERROR_NO_SUCH_MEMBER,
    // ERROR_MEMBER_IN_ALIAS, ERROR_MEMBER_NOT_IN_ALIAS); NERR_GroupNotFound.
    // NERR_LastAdmin when the change leaves no administrator that can log on.
    virtual NET_API_STATUS ChangeGroupMembers(const CAccountToken& /*caller*/,
                                              EGroupScope /*scope*/, std::u16string_view /*group*/,
                                              const std::vector<CMemberName>& /*members*/,
                                              EMembershipChange /*change*/)
    {
        return ERROR_NOT_SUPPORTED;
    }
    // A new group with its comment: NERR_BadUsername, NERR_UserExists,
    // NERR_GroupExists. Deleting a built-in group is NERR_SpeGroupOp.
    virtual NET_API_STATUS AddGroup(const CAccountToken& /*caller*/, EGroupScope /*scope*/,
                                    const CGroupRecord& /*group*/)
    {
        return ERROR_NOT_SUPPORTED;
    }
    virtual NET_API_STATUS DeleteGroup(const CAccountToken& /*caller*/, EGroupScope /*scope*/,
                                       std::u16string_view /*group*/)
    {
        return ERROR_NOT_SUPPORTED;
    }

    // Checks a name and password. Answers NERR_Success, ERROR_LOGON_FAILURE
    // (unknown name, wrong password, or no password set yet),
    // ERROR_ACCOUNT_DISABLED, ERROR_ACCOUNT_LOCKED_OUT or
    // ERROR_PASSWORD_MUST_CHANGE, or an internal error.
    virtual NET_API_STATUS Logon(std::u16string_view name, const CSecret& password,
                                 CLogonResult& result) = 0;

    // An account's own change of its password, proved by the old one, with
    // no logged-on identity: see NetUserChangePassword for the answers. A
    // backend that cannot answers ERROR_NOT_SUPPORTED.
    virtual NET_API_STATUS ChangePassword(std::u16string_view /*name*/,
                                          const CSecret& /*oldPassword*/,
                                          const CSecret& /*newPassword*/)
    {
        return ERROR_NOT_SUPPORTED;
    }

    // Sets a password with the rights of whoever may open the store itself
    // (the operator's command line), not of a logged-on account. The
    // password rules still apply; a lock-out is lifted.
    virtual NET_API_STATUS SetPasswordByName(std::u16string_view name, const CSecret& password) = 0;

    // A number that changes whenever the account changes in a way that
    // matters to a logon (a write, a password, a lock-out, deletion), also
    // when another process changed it. NERR_UserNotFound when the account is
    // gone.
    virtual NET_API_STATUS GetAccountGeneration(std::u16string_view name,
                                                std::uint64_t& generation) = 0;

    // A number that differs between two calls whenever the store may have
    // changed in between (also by another process), so that an account
    // checked at one mark need not be read again while the mark stays;
    // marks of two backends never match. 0 when the backend cannot tell:
    // every check then reads the account. Asked on every request that a
    // cached logon answers, so it must cost next to nothing.
    virtual std::uint64_t ChangeMark() { return 0; }

    // How long from now every read answers as it does now unless something
    // is committed in between: a read that depends on the time (a lock-out
    // shows only while it lasts) changes on its own when that time comes.
    // Zero when the backend cannot tell. Asked by a cache of whole pages
    // once per change mark, so it may cost a read.
    virtual std::chrono::seconds ReadsStayFor() { return std::chrono::seconds(0); }
};

// Installs the backend that the account API uses from now on (null removes
// it). The host calls it once before serving; tests call it again between
// cases. Calls already running on the old backend keep it alive until they
// return.
VARNHOLT_NETAPI_API void SetAccountBackend(std::unique_ptr<IAccountBackend> backend);

// The installed backend, or null. Holding the pointer keeps it alive.
VARNHOLT_NETAPI_API std::shared_ptr<IAccountBackend> CurrentAccountBackend();

// The operator's password reset (`varnholt passwd NAME`) through the
// installed backend: see IAccountBackend::SetPasswordByName. ERROR_ACCESS_DENIED
// when no backend is installed.
VARNHOLT_NETAPI_API NET_API_STATUS SetAccountPasswordByName(std::u16string_view name,
                                                            std::u16string_view password);
