// An account's own change of its password, proved by the old one.
//
// Like the logon, the slow checks run outside the write lock: a read finds
// the hash, the old password is checked and the new one hashed, and the
// write goes ahead only while the account still has the hash that was
// checked. A wrong old password counts towards a lock-out as a wrong logon
// does, and answers alike for an unknown account.
#include "platform/sam/PasswordHash.h"
#include "platform/sam/SamBackend.h"
#include "platform/sam/SamRows.h"
#include "platform/sam/SamSchema.h"

namespace
{
// Checks that race with other password changes are retried this often.
constexpr int kChangeAttempts = 3;

bool IsLockedOutNow(const CUserState& user, std::int64_t now)
{
    return user.rid != kRidAdministrator && user.lockoutUntil > now;
}
} // namespace

NET_API_STATUS CSamBackend::ChangePassword(std::u16string_view name, const CSecret& oldPassword,
                                           const CSecret& newPassword)
{
    try
    {
        for (int attempt = 0; attempt < kChangeAttempts; ++attempt)
        {
            std::optional<std::string> checkedHash;
            NET_API_STATUS status = Transact(CTransaction::EKind::Read,
                                             [&](CConnection& connection)
                                             {
                                                 std::optional<CUserState> user =
                                                     FindUser(connection, name);
                                                 if (user && user->passwordHash)
                                                     checkedHash = *user->passwordHash;
                                                 return NERR_Success;
                                             });
            if (status != NERR_Success)
                return status;
            if (!checkedHash)
            {
                VerifyPassword(oldPassword, DummyHash());
                return ERROR_INVALID_PASSWORD;
            }
            const bool matches = VerifyPassword(oldPassword, *checkedHash);
            CPreparedPassword prepared;
            if (matches)
                prepared = PreparePassword(newPassword);
            bool retry = false;
            NET_API_STATUS answer = NERR_Success;
            const std::int64_t now = Now();
            // Commits only on NERR_Success: the body hands the change's own
            // answer out through `answer`, so that a bad password's count
            // is kept.
            status =
                Transact(CTransaction::EKind::Write,
                         [&](CConnection& connection)
                         {
                             std::optional<CUserState> user = FindUser(connection, name);
                             if (!user || user->passwordHash != checkedHash)
                             {
                                 retry = true;
                                 return NERR_Success;
                             }
                             if (!matches)
                             {
                                 answer = ERROR_INVALID_PASSWORD;
                                 if (!IsLockedOutNow(*user, now))
                                     CountBadPassword(connection, *user, now);
                                 return NERR_Success;
                             }
                             if (IsLockedOutNow(*user, now))
                                 answer = ERROR_ACCOUNT_LOCKED_OUT;
                             else if (user->flags & UF_ACCOUNTDISABLE)
                                 answer = ERROR_ACCOUNT_DISABLED;
                             else if (user->flags & UF_PASSWD_CANT_CHANGE)
                                 answer = ERROR_ACCESS_DENIED;
                             else if (NET_API_STATUS refused = PasswordStatus(connection, prepared))
                                 answer = refused;
                             else
                             {
                                 ClearLockout(connection, user->rid);
                                 SetPasswordHash(connection, user->rid, *prepared.hash, now,
                                                 NextGeneration(connection));
                             }
                             return NERR_Success;
                         });
            if (status != NERR_Success)
                return status;
            if (!retry)
                return answer;
        }
        return ERROR_INVALID_PASSWORD;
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
