// Every change the account API is asked to make is reported, once it has
// ended, to the observer the host installs: who asked, what, for which
// account, and the result code. An audit log is built on it; the API itself
// keeps no record. A report never carries a password or a hash.
#pragma once

#include "platform/netapi/NetApi.h"
#include "platform/netapi/NetApiExport.h"

#include <memory>
#include <string_view>

enum class EAccountChange
{
    AddUser,        // NetUserAdd
    SetUser,        // NetUserSetInfo without a new password
    SetPassword,    // NetUserSetInfo with a new password (level 1003, or 1 or 3 with one)
    DeleteUser,     // NetUserDel
    ChangePassword, // NetUserChangePassword: an account's own, with its old password
};

struct CAccountChangeReport
{
    EAccountChange change;
    // The calling thread's account (CurrentAccountToken); for ChangePassword
    // the account named, which proves itself with its old password. Empty
    // when the call had neither.
    std::u16string_view actor;
    // The account the call named; empty when it named none.
    std::u16string_view target;
    NET_API_STATUS result;
};

class IAccountChangeObserver
{
public:
    virtual ~IAccountChangeObserver() = default;
    // Called on the thread that made the call, after the change has ended
    // (whether it was made or refused), before the call returns. Calls arrive
    // on many threads at once. Must not throw; the views live for the call.
    virtual void AccountChanged(const CAccountChangeReport& report) noexcept = 0;
};

// Installs the observer of every later change (null removes it). A call
// already running keeps the observer it started with alive until it returns.
VARNHOLT_NETAPI_API void SetAccountChangeObserver(std::shared_ptr<IAccountChangeObserver> observer);

// Hands a report to the installed observer, if any. For the account API's
// entry points.
void ReportAccountChange(const CAccountChangeReport& report) noexcept;
