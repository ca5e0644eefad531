/*
 * Turns a successful backend logon into a shared token and lets a thread act under it. The token
 * carries the account's generation from logon, which IsTokenCurrent later compares with the
 * backend's. Impersonation scopes put the token in a thread-local pointer and must end in reverse
 * order on the thread that opened them.
 */
#include "platform/netapi/Identity.h"

#include "platform/netapi/Backend.h"

#include <new>

namespace
{
// A raw pointer: the scope that set it holds the token alive.
thread_local const CAccountToken* t_current = nullptr;
} // namespace

CAccountToken::CAccountToken(std::u16string userName, CSecret password, bool isAdministrator,
                             std::uint64_t generation)
    : m_userName(std::move(userName)), m_password(std::move(password)),
      m_isAdministrator(isAdministrator), m_generation(generation)
{
}

NET_API_STATUS LogonAccount(std::u16string_view userName, std::u16string_view password,
                            AccountTokenPtr& token)
{
    // Reset first, so no failure leaves the caller with an earlier token.
    token.reset();
    auto backend = CurrentAccountBackend();
    if (!backend)
        return ERROR_ACCESS_DENIED;
    try
    {
        CSecret secret(password);
        CLogonResult result;
        NET_API_STATUS status = backend->Logon(userName, secret, result);
        if (status != NERR_Success)
            return status;
        // The token takes its name from the backend's result, not as the caller typed it.
        token = std::make_shared<const CAccountToken>(std::move(result.name), std::move(secret),
                                                      result.isAdministrator, result.generation);
        return NERR_Success;
    }
    catch (const std::bad_alloc&)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

bool IsTokenCurrent(const CAccountToken& token)
{
    auto backend = CurrentAccountBackend();
    if (!backend)
        return false;
    // Taken before the account is read: a write that lands between the two
    // moves the mark past the one remembered, and the next check reads again.
    const std::uint64_t mark = backend->ChangeMark();
    // A new token remembers 0, so a mark of 0 must not count as a match: it forces a read each
    // time.
    if (mark != 0 && token.m_checkedAt.Load() == mark)
        return true;
    std::uint64_t generation = 0;
    if (backend->GetAccountGeneration(token.UserName(), generation) != NERR_Success ||
        generation != token.Generation())
        return false;
    token.m_checkedAt.Store(mark);
    return true;
}

CImpersonationScope::CImpersonationScope(AccountTokenPtr token) noexcept
    : m_token(std::move(token)), m_previous(t_current)
{
    // A null token leaves the thread without an identity inside this scope, even when an outer one
    // has set it.
    t_current = m_token.get();
}

CImpersonationScope::~CImpersonationScope()
{
    // Runs before m_token is released, so the pointer is moved off the token while it is still
    // held.
    t_current = m_previous;
}

const CAccountToken* CurrentAccountToken() noexcept
{
    return t_current;
}
