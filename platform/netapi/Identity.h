// The identity of the calling thread. The host logs an account on once
// (LogonAccount), keeps the token, and opens a CImpersonationScope around each
// call into the module; every account API call made inside the scope runs
// with that account's rights. A call made with no scope open is refused with
// ERROR_ACCESS_DENIED.
#pragma once

#include "platform/netapi/NetApi.h"
#include "platform/netapi/NetApiExport.h"
#include "platform/netapi/Secret.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// A logged-on account. Immutable and shared between threads. It keeps the
// password in memory (never on disk, never in a log) because a backend that
// acts on a remote server as the account, a Samba domain, needs it for every
// call.
class CAccountToken
{
public:
    VARNHOLT_NETAPI_API CAccountToken(std::u16string userName, CSecret password,
                                      bool isAdministrator, std::uint64_t generation);

    // The name as the account store spells it.
    const std::u16string& UserName() const { return m_userName; }
    const CSecret& Password() const { return m_password; }
    // Administrator privilege or membership of Administrators, at logon time.
    // The embedded store checks the rights again inside every write.
    bool IsAdministrator() const { return m_isAdministrator; }
    std::uint64_t Generation() const { return m_generation; }

private:
    friend bool IsTokenCurrent(const CAccountToken& token);

    // The store's change mark (IAccountBackend::ChangeMark) at which the
    // account was last found unchanged: while the mark stays, it need not be
    // read again. Only the number is shared between threads; a copy of the
    // token keeps it, since it tells about the account, not the copy.
    class CCheckedMark
    {
    public:
        CCheckedMark() = default;
        CCheckedMark(const CCheckedMark& other) : m_mark(other.Load()) {}
        CCheckedMark& operator=(const CCheckedMark& other)
        {
            Store(other.Load());
            return *this;
        }
        std::uint64_t Load() const { return m_mark.load(std::memory_order_relaxed); }
        void Store(std::uint64_t mark) const { m_mark.store(mark, std::memory_order_relaxed); }

    private:
        mutable std::atomic<std::uint64_t> m_mark{0};
    };

    std::u16string m_userName;
    CSecret m_password;
    bool m_isAdministrator;
    std::uint64_t m_generation;
    CCheckedMark m_checkedAt;
};

using AccountTokenPtr = std::shared_ptr<const CAccountToken>;

// Logs an account on through the installed backend. On NERR_Success *token
// holds the new token; otherwise it is reset and the result says why:
// ERROR_LOGON_FAILURE (unknown name, wrong password, no password set yet),
// ERROR_ACCOUNT_DISABLED, ERROR_ACCOUNT_LOCKED_OUT,
// ERROR_PASSWORD_MUST_CHANGE; ERROR_ACCESS_DENIED when no backend is
// installed; NERR_InternalError when the store failed.
VARNHOLT_NETAPI_API NET_API_STATUS LogonAccount(std::u16string_view userName,
                                                std::u16string_view password,
                                                AccountTokenPtr& token);

// False once the account changed since the token's logon (password, flags,
// lock-out, deletion, also by another process such as `varnholt passwd`):
// a cache of logons drops the token and logs on again. Reads the account
// only when the store's change mark moved since the token's last check.
VARNHOLT_NETAPI_API bool IsTokenCurrent(const CAccountToken& token);

// Makes a token the calling thread's identity for the life of the scope and
// restores the previous one (usually none) at its end. Scopes nest.
class CImpersonationScope
{
public:
    VARNHOLT_NETAPI_API explicit CImpersonationScope(AccountTokenPtr token) noexcept;
    VARNHOLT_NETAPI_API ~CImpersonationScope();
    CImpersonationScope(const CImpersonationScope&) = delete;
    CImpersonationScope& operator=(const CImpersonationScope&) = delete;

private:
    AccountTokenPtr m_token;
    const CAccountToken* m_previous;
};

// The calling thread's identity, or null outside any scope.
VARNHOLT_NETAPI_API const CAccountToken* CurrentAccountToken() noexcept;
