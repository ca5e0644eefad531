// The logon of the embedded account database and its lock-out policy.
//
// The yescrypt check is slow on purpose, so it runs between two
// transactions and never under the write lock: a read finds the account and
// its hash, the check runs, and a write records the outcome after making
// sure that the hash it checked is still the account's hash.
//
// A logon tells nothing about an account to whoever does not know its
// password: every wrong password (also of an unknown, disabled, locked-out
// or must-change account, or one without a password) answers
// ERROR_LOGON_FAILURE, the one that locks an account included. Only after
// the right password does an account that may not log on say why.
//
// The bad-password count is about guessing: the right password ends it,
// also when the account is disabled or must change its password and so is
// refused all the same. While a lock-out lasts nothing is counted and the
// right password changes nothing; the lock-out ends with its time.
#include "platform/netapi/Identity.h"
#include "platform/sam/PasswordHash.h"
#include "platform/sam/SamBackend.h"
#include "platform/sam/SamRows.h"
#include "platform/sam/SamSchema.h"

namespace
{
// Checks that race with password changes are retried this often.
constexpr int kLogonAttempts = 3;

struct CLogonView
{
    bool found = false;
    std::string hash;
};

bool IsDisabled(const CUserState& user)
{
    return (user.flags & UF_ACCOUNTDISABLE) != 0;
}

bool IsLockedOut(const CUserState& user, std::int64_t now)
{
    return user.rid != kRidAdministrator && user.lockoutUntil > now;
}
} // namespace

void CSamBackend::CountBadPassword(CConnection& connection, const CUserState& user,
                                   std::int64_t now)
{
    const CSamPolicy policy = ReadPolicy(connection);
    const std::int64_t window = static_cast<std::int64_t>(policy.lockoutMinutes) * 60;
    // Bad passwords older than the window, or from before an expired
    // lock-out, no longer count.
    const bool stale = user.badPwTime + window <= now || user.lockoutUntil != 0;
    const std::int64_t count = (stale ? 0 : user.badPwCount) + 1;
    const bool locks = policy.lockoutThreshold != 0 && count >= policy.lockoutThreshold &&
                       !IsNeverLockedOut(connection, user, now);
    RecordBadPassword(connection, user.rid, count, now, locks ? now + window : 0,
                      locks ? std::optional(NextGeneration(connection)) : std::nullopt);
}

bool CSamBackend::IsNeverLockedOut(CConnection& connection, const CUserState& user,
                                   std::int64_t now)
{
    // A lock-out must not leave the database without an administrator that
    // can log on: the built-in one never locks, nor the last usable one.
    return user.rid == kRidAdministrator ||
           (IsUsableAdministrator(user, now) && CountUsableAdministrators(connection, now) <= 1);
}

const std::string& CSamBackend::DummyHash()
{
    // Unknown names are checked against this, so that they take as long as
    // known ones and a timing does not tell which names exist.
    std::call_once(m_dummyOnce,
                   [this] { m_dummyHash = HashPassword(CSecret(u"unused"), m_settings.hashCost); });
    return m_dummyHash;
}

NET_API_STATUS CSamBackend::Logon(std::u16string_view name, const CSecret& password,
                                  CLogonResult& result)
{
    try
    {
        for (int attempt = 0; attempt < kLogonAttempts; ++attempt)
        {
            CLogonView view;
            NET_API_STATUS status = Transact(CTransaction::EKind::Read,
                                             [&](CConnection& connection)
                                             {
                                                 std::optional<CUserState> user =
                                                     FindUser(connection, name);
                                                 if (user && user->passwordHash)
                                                 {
                                                     view.found = true;
                                                     view.hash = *user->passwordHash;
                                                 }
                                                 return NERR_Success;
                                             });
            if (status != NERR_Success)
                return status;
            if (!view.found)
            {
                // No such account, or one without a password yet.
                VerifyPassword(password, DummyHash());
                return ERROR_LOGON_FAILURE;
            }
            bool matches = VerifyPassword(password, view.hash);
            if (CompleteLogon(name, view.hash, matches, result, status) == ELogonStep::Done)
                return status;
        }
        return ERROR_LOGON_FAILURE;
    }
    catch (const std::bad_alloc&)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    catch (const std::exception&)
    {
        return NERR_InternalError;
    }
}

CSamBackend::ELogonStep CSamBackend::CompleteLogon(std::u16string_view name,
                                                   const std::string& checkedHash,
                                                   bool passwordMatches, CLogonResult& result,
                                                   NET_API_STATUS& status)
{
    ELogonStep step = ELogonStep::Done;
    std::int64_t now = Now();
    NET_API_STATUS answer = NERR_Success;
    // The write commits only on NERR_Success, so the body records what
    // happened and hands the logon's answer out through `answer`.
    status =
        Transact(CTransaction::EKind::Write,
                 [&](CConnection& connection)
                 {
                     std::optional<CUserState> user = FindUser(connection, name);
                     if (!user || !user->passwordHash || *user->passwordHash != checkedHash)
                     {
                         step = ELogonStep::Retry;
                         return NERR_Success;
                     }
                     if (!passwordMatches)
                     {
                         answer = ERROR_LOGON_FAILURE;
                         if (!IsLockedOut(*user, now))
                             CountBadPassword(connection, *user, now);
                         return NERR_Success;
                     }
                     if (IsLockedOut(*user, now))
                         answer = ERROR_ACCOUNT_LOCKED_OUT;
                     else if (IsDisabled(*user))
                     {
                         ClearLockout(connection, user->rid);
                         answer = ERROR_ACCOUNT_DISABLED;
                     }
                     else if (user->passwordExpired != 0)
                     {
                         ClearLockout(connection, user->rid);
                         answer = ERROR_PASSWORD_MUST_CHANGE;
                     }
                     else
                     {
                         RecordLogon(connection, user->rid, now);
                         std::optional<std::int64_t> generation = ReadGeneration(connection, name);
                         result.name = user->name;
                         result.isAdministrator = user->isAdministrator;
                         result.generation = static_cast<std::uint64_t>(generation.value_or(0));
                     }
                     return NERR_Success;
                 });
    if (status == NERR_Success)
        status = answer;
    return step;
}
