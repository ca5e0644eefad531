#include "platform/sam/SamBackend.h"

#include "platform/netapi/Identity.h"
#include "platform/netapi/NameRules.h"
#include "platform/sam/PasswordHash.h"
#include "platform/sam/SamConnection.h"
#include "platform/sam/SamRows.h"
#include "platform/sam/SamSchema.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace
{
// Flags a write may set or clear. UF_SCRIPT and the account type are always
// on; UF_LOCKOUT follows its own rule (cleared by a write, never set).
constexpr DWORD kWritableFlags = UF_ACCOUNTDISABLE | UF_HOMEDIR_REQUIRED | UF_PASSWD_NOTREQD |
                                 UF_PASSWD_CANT_CHANGE | UF_DONT_EXPIRE_PASSWD;
constexpr DWORD kAccountTypeFlags = UF_TEMP_DUPLICATE_ACCOUNT | UF_NORMAL_ACCOUNT |
                                    UF_INTERDOMAIN_TRUST_ACCOUNT | UF_WORKSTATION_TRUST_ACCOUNT |
                                    UF_SERVER_TRUST_ACCOUNT;
// NT's longest password.
constexpr std::size_t kMaxPasswordLength = 256;
// How many idle connections the pool keeps open.
constexpr std::size_t kIdleConnections = 16;

// The store keeps only normal accounts. A flags word may leave the type out
// (a word built from check boxes), which keeps it; any other type is refused.
bool IsStorableAccountType(DWORD flags)
{
    DWORD type = flags & kAccountTypeFlags;
    return type == 0 || type == UF_NORMAL_ACCOUNT;
}

std::int64_t StoredFlags(DWORD given)
{
    return (given & kWritableFlags) | UF_SCRIPT | UF_NORMAL_ACCOUNT;
}

bool IsDisabled(std::int64_t flags)
{
    return (flags & UF_ACCOUNTDISABLE) != 0;
}

std::int64_t SqlLimit(std::size_t maxCount)
{
    constexpr auto largest = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(maxCount < largest ? maxCount : largest);
}

DWORD AsCount(std::int64_t count)
{
    return static_cast<DWORD>(count);
}
} // namespace

CSamBackend::CSamBackend(std::string path, CSamSettings settings)
    : m_path(std::move(path)), m_settings(std::move(settings)),
      m_pool([this] { return OpenSamConnection(m_path, m_settings); }, kIdleConnections),
      m_watch(OpenSamConnection(m_path, m_settings))
{
    // Fail here, not on the first request, when the file is no store.
    auto connection = m_pool.Acquire();
    PrepareSamSchema(*connection, m_settings.policy);
}

std::int64_t CSamBackend::Now() const
{
    if (m_settings.clock)
        return m_settings.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

NET_API_STATUS CSamBackend::Transact(CTransaction::EKind kind,
                                     const std::function<NET_API_STATUS(CConnection&)>& body)
{
    try
    {
        std::unique_lock<std::mutex> writer(m_writers, std::defer_lock);
        if (kind == CTransaction::EKind::Write)
            writer.lock();
        auto connection = m_pool.Acquire();
        CTransaction transaction(*connection, kind);
        NET_API_STATUS status = body(*connection);
        if (status == NERR_Success && kind == CTransaction::EKind::Write)
            transaction.Commit();
        return status;
    }
    catch (const std::bad_alloc&)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    catch (const std::exception&)
    {
        // SQLite's own failures (a busy timeout, a full disk, a damaged
        // file) have no NT code of their own.
        return NERR_InternalError;
    }
}

NET_API_STATUS CSamBackend::ReadOnce(const std::function<NET_API_STATUS(CConnection&)>& body)
{
    try
    {
        auto connection = m_pool.Acquire();
        return body(*connection);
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

namespace
{
NET_API_STATUS LengthStatus(std::size_t length, const CSamPolicy& policy)
{
    if (length < policy.minPasswordLength)
        return NERR_PasswordTooShort;
    if (length > kMaxPasswordLength)
        return NERR_BadPassword;
    return NERR_Success;
}
} // namespace

CSamBackend::CPreparedPassword CSamBackend::PreparePassword(const std::optional<CSecret>& password)
{
    CPreparedPassword prepared;
    if (!password)
        return prepared;
    prepared.length = password->Size();
    // Checked here only to spare the hash of a password that is refused
    // anyway; PasswordStatus checks again inside the write.
    CSamPolicy policy;
    prepared.status = ReadOnce(
        [&](CConnection& connection)
        {
            policy = ReadPolicy(connection);
            return NERR_Success;
        });
    if (prepared.status == NERR_Success)
        prepared.status = LengthStatus(prepared.length, policy);
    if (prepared.status == NERR_Success)
    {
        try
        {
            prepared.hash = HashPassword(*password, m_settings.hashCost);
        }
        catch (const std::bad_alloc&)
        {
            prepared.status = ERROR_NOT_ENOUGH_MEMORY;
        }
        catch (const std::exception&)
        {
            prepared.status = NERR_InternalError;
        }
    }
    return prepared;
}

NET_API_STATUS CSamBackend::PasswordStatus(CConnection& connection,
                                           const CPreparedPassword& password)
{
    if (password.status != NERR_Success || !password.hash)
        return password.status;
    // The policy as the write's own transaction sees it: another process
    // may have changed it since the password was prepared.
    return LengthStatus(password.length, ReadPolicy(connection));
}

NET_API_STATUS CSamBackend::CheckAdministrator(CConnection& connection, const CAccountToken& caller)
{
    if (m_settings.callersAreOwner)
        return NERR_Success;
    std::optional<CUserState> writer = FindUser(connection, caller.UserName());
    if (!writer || !writer->isAdministrator || IsDisabled(writer->flags))
        return ERROR_ACCESS_DENIED;
    return NERR_Success;
}

namespace
{
// Pages read ahead are kept only when they are page-sized; a call for
// everything at once has no next page.
constexpr std::size_t kMaxRecordsReadAhead = 1024;
} // namespace

template <class Record, class Read>
std::int64_t CSamBackend::ReadPage(CConnection& connection, CEnumerationMemo<Record>& memo,
                                   std::int64_t kind, std::uint32_t afterKey, std::size_t maxCount,
                                   bool keepRecords, const Read& read, std::vector<Record>& records)
{
    const std::int64_t generation = ReadDatabaseGeneration(connection);
    auto resume = memo.Find(kind, generation, afterKey);
    // maxCount is what a page of the smallest records could hold; records
    // of the size the page before used fill the page long before. Reading
    // only a little more than that page used keeps the read-ahead short, so
    // that a record is not handed on from page to page through the memo.
    if (resume && resume->taken > 0)
        maxCount = std::min(maxCount, resume->taken + std::max<std::size_t>(4, resume->taken / 4));
    records.clear();
    if (resume)
    {
        records = std::move(resume->records);
        if (records.size() > maxCount)
            records.resize(maxCount);
    }
    if (records.size() < maxCount)
    {
        const std::uint32_t after = records.empty() ? afterKey : records.back().resumeKey;
        if (maxCount <= kMaxRecordsReadAhead)
            records.reserve(maxCount);
        // Read straight into the page, behind the records taken over: each
        // record moved is a dozen strings.
        read(after, maxCount - records.size(), records);
    }
    const std::int64_t remaining = resume ? resume->remaining
                                   : kind == kKindUser
                                       ? CountUsersAfter(connection, afterKey)
                                       : CountGroupsAfter(connection, kind, afterKey);
    // Pages of one enumeration hold about as many records as each other: the
    // records this page will use need not be kept for the next (with a
    // margin, since records differ in size).
    const std::size_t likelyUsed = resume && resume->taken > 2 ? resume->taken - 2 : 0;
    memo.Remember(kind, generation, afterKey, remaining, records,
                  keepRecords && records.size() <= kMaxRecordsReadAhead, likelyUsed);
    return remaining;
}

NET_API_STATUS CSamBackend::EnumerateUsers(const CAccountToken&, DWORD filter, EUserFields fields,
                                           std::uint32_t afterKey, std::size_t maxCount,
                                           CRecordPage<CUserRecord>& page)
{
    // Every account here is a normal account; a filter for other kinds
    // lists nothing.
    if (filter != 0 && (filter & FILTER_NORMAL_ACCOUNT) == 0)
        return NERR_Success;
    std::int64_t now = Now();
    return Transact(CTransaction::EKind::Read,
                    [&](CConnection& connection)
                    {
                        // Whole records hold logon figures that change
                        // without a new generation: only their count is
                        // taken from the page before.
                        CEnumerationMemo<CUserRecord>& memo =
                            fields == EUserFields::All       ? m_userPages
                            : fields == EUserFields::Summary ? m_userSummaryPages
                                                             : m_userNamePages;
                        const auto read = [&](std::uint32_t after, std::size_t count,
                                              std::vector<CUserRecord>& records)
                        {
                            if (fields == EUserFields::All)
                                ReadUsersAfter(connection, after, SqlLimit(count), now, records);
                            else
                                ReadUserSummariesAfter(connection, after, SqlLimit(count),
                                                       fields == EUserFields::Name, records);
                        };
                        page.totalFromResume =
                            AsCount(ReadPage(connection, memo, kKindUser, afterKey, maxCount,
                                             fields != EUserFields::All, read, page.records));
                        return NERR_Success;
                    });
}

NET_API_STATUS CSamBackend::GetUser(const CAccountToken&, std::u16string_view name,
                                    CUserRecord& user)
{
    std::int64_t now = Now();
    return Transact(CTransaction::EKind::Read,
                    [&](CConnection& connection)
                    {
                        std::optional<CUserRecord> found = ReadUser(connection, name, now);
                        if (!found)
                            return NERR_UserNotFound;
                        user = std::move(*found);
                        return NERR_Success;
                    });
}

NET_API_STATUS CSamBackend::SetUser(const CAccountToken& caller, std::u16string_view name,
                                    const CUserChanges& changes)
{
    CPreparedPassword password = PreparePassword(changes.password);
    std::int64_t now = Now();
    return Transact(CTransaction::EKind::Write,
                    [&](CConnection& connection)
                    {
                        if (NET_API_STATUS status = CheckAdministrator(connection, caller))
                            return status;
                        std::optional<CUserState> target = FindUser(connection, name);
                        if (!target)
                            return NERR_UserNotFound;
                        if (NET_API_STATUS status = PasswordStatus(connection, password))
                            return status;
                        return ApplyChanges(connection, *target, changes, password, now);
                    });
}

NET_API_STATUS CSamBackend::ApplyChanges(CConnection& connection, const CUserState& target,
                                         const CUserChanges& changes,
                                         const CPreparedPassword& password, std::int64_t now)
{
    std::optional<std::int64_t> flags;
    if (changes.flags)
    {
        if (!IsStorableAccountType(*changes.flags))
            return ERROR_INVALID_PARAMETER;
        flags = StoredFlags(*changes.flags);
        // An administrator lifts a lock-out by writing the flags without
        // UF_LOCKOUT; writing it never locks.
        if ((*changes.flags & UF_LOCKOUT) == 0 && target.lockoutUntil != 0)
            ClearLockout(connection, target.rid);
    }
    UpdateUser(connection, target.rid, changes, flags, password.hash, now,
               NextGeneration(connection));
    // Judged on the rows as the change left them, so that every way of
    // making an administrator unusable counts (disabled, must change, ...);
    // the refusal rolls the change back.
    if (IsUsableAdministrator(target, now) && CountUsableAdministrators(connection, now) == 0)
        return NERR_LastAdmin;
    return NERR_Success;
}

NET_API_STATUS CSamBackend::AddUser(const CAccountToken& caller, const CNewUser& user)
{
    DWORD givenFlags = user.fields.flags.value_or(UF_SCRIPT | UF_NORMAL_ACCOUNT);
    CPreparedPassword password = PreparePassword(user.fields.password);
    std::int64_t now = Now();
    return Transact(CTransaction::EKind::Write,
                    [&](CConnection& connection)
                    {
                        if (NET_API_STATUS status = CheckAdministrator(connection, caller))
                            return status;
                        if (!IsStorableAccountType(givenFlags) || user.priv > USER_PRIV_ADMIN)
                            return ERROR_INVALID_PARAMETER;
                        if (!IsValidAccountName(user.name))
                            return NERR_BadUsername;
                        if (std::optional<std::int64_t> kind = FindNameKind(connection, user.name))
                            return *kind == kKindUser ? NERR_UserExists : NERR_GroupExists;
                        if (NET_API_STATUS status = PasswordStatus(connection, password))
                            return status;
                        InsertUser(connection, AllocateRid(connection), user,
                                   StoredFlags(givenFlags), password.hash,
                                   user.priv == USER_PRIV_ADMIN, now, NextGeneration(connection));
                        return NERR_Success;
                    });
}

NET_API_STATUS CSamBackend::DeleteUser(const CAccountToken& caller, std::u16string_view name)
{
    std::int64_t now = Now();
    return Transact(CTransaction::EKind::Write,
                    [&](CConnection& connection)
                    {
                        if (NET_API_STATUS status = CheckAdministrator(connection, caller))
                            return status;
                        std::optional<CUserState> target = FindUser(connection, name);
                        if (!target)
                            return NERR_UserNotFound;
                        if (target->rid == kRidAdministrator || target->rid == kRidGuest)
                            return ERROR_SPECIAL_ACCOUNT;
                        DeletePrincipal(connection, target->rid);
                        if (IsUsableAdministrator(*target, now) &&
                            CountUsableAdministrators(connection, now) == 0)
                            return NERR_LastAdmin;
                        // Tells every cached logon that something changed.
                        NextGeneration(connection);
                        return NERR_Success;
                    });
}

NET_API_STATUS CSamBackend::EnumerateGroups(const CAccountToken&, EGroupScope scope,
                                            std::uint32_t afterKey, std::size_t maxCount,
                                            CRecordPage<CGroupRecord>& page)
{
    std::int64_t kind = scope == EGroupScope::Local ? kKindLocalGroup : kKindGlobalGroup;
    return Transact(CTransaction::EKind::Read,
                    [&](CConnection& connection)
                    {
                        const auto read = [&](std::uint32_t after, std::size_t count,
                                              std::vector<CGroupRecord>& records)
                        { ReadGroupsAfter(connection, kind, after, SqlLimit(count), records); };
                        page.totalFromResume =
                            AsCount(ReadPage(connection, m_groupPages, kind, afterKey, maxCount,
                                             true, read, page.records));
                        return NERR_Success;
                    });
}

NET_API_STATUS CSamBackend::SetPasswordByName(std::u16string_view name, const CSecret& password)
{
    CPreparedPassword prepared = PreparePassword(password);
    std::int64_t now = Now();
    return Transact(CTransaction::EKind::Write,
                    [&](CConnection& connection)
                    {
                        std::optional<CUserState> target = FindUser(connection, name);
                        if (!target)
                            return NERR_UserNotFound;
                        if (NET_API_STATUS status = PasswordStatus(connection, prepared))
                            return status;
                        // The operator's recovery: the account can log on
                        // with the new password at once.
                        ClearLockout(connection, target->rid);
                        SetPasswordHash(connection, target->rid, *prepared.hash, now,
                                        NextGeneration(connection));
                        return NERR_Success;
                    });
}

NET_API_STATUS CSamBackend::GetAccountGeneration(std::u16string_view name,
                                                 std::uint64_t& generation)
{
    // Asked on every request that a cached logon answers: one statement,
    // which is a transaction of its own, without BEGIN and ROLLBACK around it.
    return ReadOnce(
        [&](CConnection& connection)
        {
            std::optional<std::int64_t> found = ReadGeneration(connection, name);
            if (!found)
                return NERR_UserNotFound;
            generation = static_cast<std::uint64_t>(*found);
            return NERR_Success;
        });
}

std::uint64_t CSamBackend::ChangeMark()
{
    return m_watch.Mark();
}

std::chrono::seconds CSamBackend::ReadsStayFor()
{
    const std::int64_t now = Now();
    std::optional<std::int64_t> ends;
    if (ReadOnce(
            [&](CConnection& connection)
            {
                ends = NextLockoutEnd(connection, now);
                return NERR_Success;
            }) != NERR_Success)
        return std::chrono::seconds(0);
    // The clock counts whole seconds: "now" may be nearly one second behind,
    // so one second less is all that is sure.
    constexpr std::int64_t kLongest = std::int64_t{24} * 3600;
    const std::int64_t stays = ends ? *ends - now - 1 : kLongest;
    return std::chrono::seconds(std::clamp<std::int64_t>(stays, 0, kLongest));
}
