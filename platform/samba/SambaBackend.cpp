#include "platform/samba/SambaBackend.h"

#include "platform/netapi/Identity.h"
#include "platform/netapi/NameRules.h"
#include "platform/samba/SambaMapping.h"
#include "platform/samba/WorkerPool.h"
#include "platform/samba/WorkerProtocol.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

namespace
{
using Clock = std::chrono::steady_clock;

// The groups whose members administer the domain (the controller's own
// privilege field says "administrator" only for the built-in account), and
// the one a new administrator joins.
constexpr const char* kAdminGroups[] = {"Domain Admins", "Administrators", "Enterprise Admins"};
constexpr const char* kAdminGroupForNewAdmins = "Domain Admins";

// A continuation of a paged user list reuses the list its first page read
// for this long, so that paging through thousands of accounts costs one
// listing and every account comes exactly once.
constexpr auto kListReuse = std::chrono::seconds(30);

// Accounts below this relative id are the domain's own (Administrator 500,
// Guest 501, krbtgt 502, ...): never deleted through here.
constexpr DWORD kFirstOrdinaryRid = 1000;

// What a write of a missing account answers: an account without
// administrator rights learns only that it may not write (the store's rights
// come first, as in the embedded database); an administrator learns that the
// account is not there.
NET_API_STATUS WriteRefusal(const CAccountToken& caller, NET_API_STATUS status)
{
    if (status == NERR_UserNotFound && !caller.IsAdministrator())
        return ERROR_ACCESS_DENIED;
    return status;
}

CWireWriter Request(EWorkerOp op)
{
    CWireWriter out;
    out.U32(static_cast<std::uint32_t>(op));
    return out;
}

CUserRecord RecordFromWire(const CWireUser& wire)
{
    CUserRecord user;
    user.resumeKey = wire.userId;
    user.name = WideFromUtf8(wire.name);
    user.comment = WideFromUtf8(wire.comment);
    user.usrComment = WideFromUtf8(wire.usrComment);
    user.fullName = WideFromUtf8(wire.fullName);
    user.homeDir = WideFromUtf8(wire.homeDir);
    user.scriptPath = WideFromUtf8(wire.scriptPath);
    user.parms = WideFromUtf8(wire.parms);
    user.workstations = WideFromUtf8(wire.workstations);
    user.logonServer = WideFromUtf8(wire.logonServer);
    user.profile = WideFromUtf8(wire.profile);
    user.homeDirDrive = WideFromUtf8(wire.homeDirDrive);
    user.passwordAge = wire.passwordAge;
    user.priv = wire.priv;
    user.flags = wire.flags;
    user.authFlags = wire.authFlags;
    user.lastLogon = wire.lastLogon;
    user.lastLogoff = wire.lastLogoff;
    user.acctExpires = wire.acctExpires;
    user.maxStorage = wire.maxStorage;
    user.badPwCount = wire.badPwCount;
    user.numLogons = wire.numLogons;
    user.countryCode = wire.countryCode;
    user.codePage = wire.codePage;
    user.userId = wire.userId;
    user.primaryGroupId = wire.primaryGroupId;
    user.passwordExpired = wire.passwordExpired;
    if (wire.logonHours.size() == user.logonHours.size())
        std::copy(wire.logonHours.begin(), wire.logonHours.end(), user.logonHours.begin());
    return user;
}

std::optional<std::string> Utf8Of(const std::optional<std::u16string>& text)
{
    if (!text)
        return std::nullopt;
    return Utf8FromWide(*text);
}

// The level-3 part of a write; flags and password are the caller's.
CWireUserChanges WireChanges(const CUserChanges& changes)
{
    CWireUserChanges wire;
    wire.comment = Utf8Of(changes.comment);
    wire.usrComment = Utf8Of(changes.usrComment);
    wire.fullName = Utf8Of(changes.fullName);
    wire.homeDir = Utf8Of(changes.homeDir);
    wire.scriptPath = Utf8Of(changes.scriptPath);
    wire.parms = Utf8Of(changes.parms);
    wire.workstations = Utf8Of(changes.workstations);
    wire.profile = Utf8Of(changes.profile);
    wire.homeDirDrive = Utf8Of(changes.homeDirDrive);
    if (changes.logonHours)
        wire.logonHours.emplace(changes.logonHours->begin(), changes.logonHours->end());
    wire.acctExpires = changes.acctExpires;
    wire.maxStorage = changes.maxStorage;
    wire.countryCode = changes.countryCode;
    wire.codePage = changes.codePage;
    wire.passwordExpired = changes.passwordExpired;
    return wire;
}

bool HasLevel3Fields(const CWireUserChanges& c)
{
    return c.comment || c.usrComment || c.fullName || c.homeDir || c.scriptPath || c.parms ||
           c.workstations || c.profile || c.homeDirDrive || c.logonHours || c.flags ||
           c.acctExpires || c.maxStorage || c.countryCode || c.codePage || c.passwordExpired ||
           c.cannotChangePassword;
}

NET_API_STATUS LogonResultOf(ELogonReason reason)
{
    switch (reason)
    {
    case ELogonReason::Disabled:
        return ERROR_ACCOUNT_DISABLED;
    case ELogonReason::LockedOut:
        return ERROR_ACCOUNT_LOCKED_OUT;
    case ELogonReason::MustChange:
        return ERROR_PASSWORD_MUST_CHANGE;
    case ELogonReason::Unreachable:
        return NERR_InternalError;
    default:
        return ERROR_LOGON_FAILURE;
    }
}

// One listing of the accounts, sorted by relative id (the resume key).
struct CAccountList
{
    Clock::time_point readAt;
    std::vector<CWireAccount> accounts;
};

class CSambaBackend : public IAccountBackend
{
public:
    explicit CSambaBackend(const CSambaSettings& settings) : m_pool(settings) {}

    NET_API_STATUS EnumerateUsers(const CAccountToken& caller, DWORD filter, EUserFields fields,
                                  std::uint32_t afterKey, std::size_t maxCount,
                                  CRecordPage<CUserRecord>& page) override;
    NET_API_STATUS GetUser(const CAccountToken& caller, std::u16string_view name,
                           CUserRecord& user) override;
    NET_API_STATUS SetUser(const CAccountToken& caller, std::u16string_view name,
                           const CUserChanges& changes) override;
    NET_API_STATUS AddUser(const CAccountToken& caller, const CNewUser& user) override;
    NET_API_STATUS DeleteUser(const CAccountToken& caller, std::u16string_view name) override;
    NET_API_STATUS EnumerateGroups(const CAccountToken& caller, EGroupScope scope,
                                   std::uint32_t afterKey, std::size_t maxCount,
                                   CRecordPage<CGroupRecord>& page) override;
    NET_API_STATUS GetUserGroups(const CAccountToken& caller, std::u16string_view user,
                                 EGroupScope scope, bool includeIndirect,
                                 std::vector<CMemberName>& groups) override;
    NET_API_STATUS GetGroupMembers(const CAccountToken& caller, EGroupScope scope,
                                   std::u16string_view group,
                                   std::vector<CMemberName>& members) override;
    NET_API_STATUS ChangeGroupMembers(const CAccountToken& caller, EGroupScope scope,
                                      std::u16string_view group,
                                      const std::vector<CMemberName>& members,
                                      EMembershipChange change) override;
    NET_API_STATUS AddGroup(const CAccountToken& caller, EGroupScope scope,
                            const CGroupRecord& group) override;
    NET_API_STATUS DeleteGroup(const CAccountToken& caller, EGroupScope scope,
                               std::u16string_view group) override;
    NET_API_STATUS Logon(std::u16string_view name, const CSecret& password,
                         CLogonResult& result) override;
    NET_API_STATUS ChangePassword(std::u16string_view name, const CSecret& oldPassword,
                                  const CSecret& newPassword) override;
    NET_API_STATUS SetPasswordByName(std::u16string_view name, const CSecret& password) override;
    NET_API_STATUS GetAccountGeneration(std::u16string_view name,
                                        std::uint64_t& generation) override;

    std::vector<pid_t> WorkerPids() const { return m_pool.WorkerPids(); }

private:
    // One request as (name, password): libnetapi's own status, or
    // NERR_InternalError when the worker failed.
    NET_API_STATUS Call(std::u16string_view name, const CSecret& password,
                        const CWireWriter& request, CWorkerAnswer& answer);
    NET_API_STATUS Call(const CAccountToken& caller, const CWireWriter& request,
                        CWorkerAnswer& answer)
    {
        return Call(caller.UserName(), caller.Password(), request, answer);
    }
    // A call whose answer carries nothing: the mapped NT code.
    NET_API_STATUS Simple(const CAccountToken& caller, const CWireWriter& request);

    // A level-3 read as (as, password); *reason says why a logon failed.
    // UF_PASSWD_CANT_CHANGE is in the flags only withCannotChange: it costs
    // a look into the directory, which a logon does not need.
    NET_API_STATUS ReadUser(std::u16string_view as, const CSecret& password,
                            std::u16string_view name, CWireUser& user,
                            ELogonReason* reason = nullptr, bool withCannotChange = false);
    NET_API_STATUS IsAdministrator(std::u16string_view as, const CSecret& password,
                                   const CWireUser& user, bool& isAdmin);
    NET_API_STATUS ListAccounts(const CAccountToken& caller, DWORD filter, bool fresh,
                                std::shared_ptr<const CAccountList>& list);
    NET_API_STATUS ExistingNameCode(const CAccountToken& caller, std::u16string_view name);
    // NERR_LastAdmin when disabling or deleting the account would leave the
    // domain without an enabled administrator, which the controller itself
    // would allow.
    NET_API_STATUS KeepsAnAdministrator(const CAccountToken& caller, const CWireUser& leaving);
    NET_API_STATUS WriteFields(const CAccountToken& caller, std::u16string_view name,
                               const CWireUserChanges& changes);
    // A call whose answer is a list of names.
    NET_API_STATUS Names(const CAccountToken& caller, const CWireWriter& request,
                         std::vector<std::string>& names);
    // What one member's join or leave is refused with before the
    // controller is asked, as the embedded store would refuse it: the
    // controller's own codes for these cases differ from call to call.
    NET_API_STATUS CheckMemberChange(const CAccountToken& caller, EGroupScope scope,
                                     std::u16string_view group,
                                     const std::vector<std::string>& present,
                                     const CMemberName& member, EMembershipChange change);
    NET_API_STATUS IsBuiltinGroup(const CAccountToken& caller, EGroupScope scope,
                                  std::u16string_view group, bool& builtin);
    std::uint64_t GenerationOf(const CWireUser& user, bool isAdmin);
    void AccountChanged(std::u16string_view name);

    CWorkerPool m_pool;

    std::mutex m_lock;
    // Writes through this backend per account (folded name): part of the
    // account's generation.
    std::map<std::u16string, std::uint64_t> m_writes;
    // The last good credential of each logged-on account, to ask the
    // controller for the account's state on the host's behalf.
    std::map<std::u16string, std::pair<std::u16string, CSecret>> m_logons;
    // The last listing per caller and filter, for the pages after the first.
    std::map<std::pair<std::u16string, DWORD>, std::shared_ptr<const CAccountList>> m_lists;
};

NET_API_STATUS CSambaBackend::Call(std::u16string_view name, const CSecret& password,
                                   const CWireWriter& request, CWorkerAnswer& answer)
{
    if (NET_API_STATUS status = m_pool.Run(name, password, request.Bytes(), answer))
        return status;
    // libnetapi says 1003 for a controller it cannot reach too; that is no
    // refusal of the credential.
    if (answer.status == samba_status::kLogonFailed && answer.reason == ELogonReason::Unreachable)
        return NERR_InternalError;
    return answer.status;
}

NET_API_STATUS CSambaBackend::Simple(const CAccountToken& caller, const CWireWriter& request)
{
    CWorkerAnswer answer;
    return MapSambaStatus(Call(caller, request, answer));
}

NET_API_STATUS CSambaBackend::ReadUser(std::u16string_view as, const CSecret& password,
                                       std::u16string_view name, CWireUser& user,
                                       ELogonReason* reason, bool withCannotChange)
{
    CWorkerAnswer answer;
    NET_API_STATUS status = Call(
        as, password,
        Request(EWorkerOp::GetUser).Str(Utf8FromWide(name)).U32(withCannotChange ? 1 : 0), answer);
    if (reason)
        *reason = answer.reason;
    if (status)
        return status;
    CWireReader in(answer.payload);
    return ::ReadUser(in, user) ? NERR_Success : NERR_InternalError;
}

NET_API_STATUS CSambaBackend::IsAdministrator(std::u16string_view as, const CSecret& password,
                                              const CWireUser& user, bool& isAdmin)
{
    isAdmin = user.priv == USER_PRIV_ADMIN;
    if (isAdmin)
        return NERR_Success;
    CWorkerAnswer answer;
    if (NET_API_STATUS status =
            Call(as, password, Request(EWorkerOp::GroupsOf).Str(user.name), answer))
        return status;
    CWireReader in(answer.payload);
    std::uint32_t count = 0;
    in.U32(count);
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i)
    {
        std::string group;
        if (in.Str(group))
            for (const char* adminGroup : kAdminGroups)
                isAdmin = isAdmin || group == adminGroup;
    }
    return in.Ok() ? NERR_Success : NERR_InternalError;
}

NET_API_STATUS CSambaBackend::ListAccounts(const CAccountToken& caller, DWORD filter, bool fresh,
                                           std::shared_ptr<const CAccountList>& list)
{
    auto key = std::make_pair(AccountNameKey(caller.UserName()), filter);
    if (!fresh)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_lists.find(key);
        if (found != m_lists.end() && Clock::now() - found->second->readAt < kListReuse)
        {
            list = found->second;
            return NERR_Success;
        }
    }
    // The controller lists people's accounts (display level 1) apart from
    // machines' (level 2).
    std::vector<std::uint32_t> levels;
    if (filter == 0 || (filter & FILTER_NORMAL_ACCOUNT))
        levels.push_back(1);
    if (filter == 0 || (filter & (FILTER_WORKSTATION_TRUST_ACCOUNT | FILTER_SERVER_TRUST_ACCOUNT |
                                  FILTER_INTERDOMAIN_TRUST_ACCOUNT)))
        levels.push_back(2);
    auto fetched = std::make_shared<CAccountList>();
    fetched->readAt = Clock::now();
    for (std::uint32_t level : levels)
    {
        CWorkerAnswer answer;
        if (NET_API_STATUS status =
                Call(caller,
                     Request(EWorkerOp::ListAccounts)
                         .U32(level)
                         .U32(static_cast<std::uint32_t>(EAccountSource::Directory)),
                     answer))
            return MapSambaStatus(status);
        CWireReader in(answer.payload);
        std::uint32_t source = 0, count = 0;
        in.U32(source);
        in.U32(count);
        for (std::uint32_t i = 0; i < count && in.Ok(); ++i)
            ReadAccount(in, fetched->accounts.emplace_back());
        if (!in.AtEnd())
            return NERR_InternalError;
    }
    std::sort(fetched->accounts.begin(), fetched->accounts.end(),
              [](const CWireAccount& a, const CWireAccount& b) { return a.rid < b.rid; });
    list = fetched;
    std::lock_guard<std::mutex> hold(m_lock);
    m_lists[key] = fetched;
    return NERR_Success;
}

NET_API_STATUS CSambaBackend::EnumerateUsers(const CAccountToken& caller, DWORD filter,
                                             EUserFields fields, std::uint32_t afterKey,
                                             std::size_t maxCount, CRecordPage<CUserRecord>& page)
{
    std::shared_ptr<const CAccountList> list;
    if (NET_API_STATUS status = ListAccounts(caller, filter, afterKey == 0, list))
        return status;
    auto from = std::upper_bound(list->accounts.begin(), list->accounts.end(), afterKey,
                                 [](std::uint32_t key, const CWireAccount& account)
                                 { return key < account.rid; });
    page.totalFromResume = static_cast<DWORD>(list->accounts.end() - from);
    page.records.clear();
    // The records are large; a page of thousands grown one at a time spends
    // more on moving them than on filling them.
    page.records.reserve(std::min<std::size_t>(maxCount, page.totalFromResume));
    for (auto it = from; it != list->accounts.end() && page.records.size() < maxCount; ++it)
    {
        if (fields == EUserFields::All)
        {
            // Whole records are one read each; an account deleted since the
            // listing is left out.
            CUserRecord& user = page.records.emplace_back();
            NET_API_STATUS status = GetUser(caller, WideFromUtf8(it->name), user);
            if (status == NERR_UserNotFound)
            {
                page.records.pop_back();
                continue;
            }
            if (status)
                return status;
            user.resumeKey = it->rid;
            continue;
        }
        CUserRecord& user = page.records.emplace_back();
        user.resumeKey = it->rid;
        user.userId = it->rid;
        user.name = WideFromUtf8(it->name);
        user.comment = WideFromUtf8(it->comment);
        user.fullName = WideFromUtf8(it->fullName);
    }
    return NERR_Success;
}

NET_API_STATUS CSambaBackend::GetUser(const CAccountToken& caller, std::u16string_view name,
                                      CUserRecord& user)
{
    CWireUser wire;
    if (NET_API_STATUS status =
            ReadUser(caller.UserName(), caller.Password(), name, wire, nullptr, true))
        return MapSambaStatus(status);
    bool isAdmin = false;
    if (NET_API_STATUS status =
            IsAdministrator(caller.UserName(), caller.Password(), wire, isAdmin))
        return MapSambaStatus(status);
    user = RecordFromWire(wire);
    if (isAdmin)
        user.priv = USER_PRIV_ADMIN;
    return NERR_Success;
}

NET_API_STATUS CSambaBackend::WriteFields(const CAccountToken& caller, std::u16string_view name,
                                          const CWireUserChanges& changes)
{
    CWireWriter request = Request(EWorkerOp::SetUser);
    request.Str(Utf8FromWide(name));
    WriteUserChanges(request, changes);
    return Simple(caller, request);
}

NET_API_STATUS CSambaBackend::SetUser(const CAccountToken& caller, std::u16string_view name,
                                      const CUserChanges& changes)
{
    CWireUser current;
    if (NET_API_STATUS status =
            ReadUser(caller.UserName(), caller.Password(), name, current, nullptr, true))
        return WriteRefusal(caller, MapSambaStatus(status));
    CWireUserChanges wire = WireChanges(changes);
    if (changes.flags)
    {
        DWORD accountControl = 0;
        if (NET_API_STATUS status =
                AccountControlFromFlags(*changes.flags, current.flags, accountControl))
            return status;
        wire.flags = accountControl;
        if ((*changes.flags ^ current.flags) & UF_PASSWD_CANT_CHANGE)
            wire.cannotChangePassword = (*changes.flags & UF_PASSWD_CANT_CHANGE) ? 1 : 0;
        if (caller.IsAdministrator() && (*changes.flags & UF_ACCOUNTDISABLE) &&
            !(current.flags & UF_ACCOUNTDISABLE))
            if (NET_API_STATUS status = KeepsAnAdministrator(caller, current))
                return status;
    }
    // The password first: the one part the controller may refuse on its
    // own rules, and then nothing else has changed.
    if (changes.password)
    {
        std::string password = Utf8FromWide(changes.password->View());
        NET_API_STATUS status =
            Simple(caller, Request(EWorkerOp::SetPassword).Str(Utf8FromWide(name)).Str(password));
        std::fill(password.begin(), password.end(), '\0');
        if (status)
            return status;
        AccountChanged(name);
    }
    if (HasLevel3Fields(wire))
    {
        if (NET_API_STATUS status = WriteFields(caller, name, wire))
            return status;
        AccountChanged(name);
    }
    return NERR_Success;
}

NET_API_STATUS CSambaBackend::ExistingNameCode(const CAccountToken& caller,
                                               std::u16string_view name)
{
    CWorkerAnswer answer;
    if (Call(caller, Request(EWorkerOp::NameIsGroup).Str(Utf8FromWide(name)), answer))
        return NERR_UserExists;
    CWireReader in(answer.payload);
    std::uint32_t isGroup = 0;
    return in.U32(isGroup) && isGroup ? NERR_GroupExists : NERR_UserExists;
}

NET_API_STATUS CSambaBackend::KeepsAnAdministrator(const CAccountToken& caller,
                                                   const CWireUser& leaving)
{
    bool isAdmin = false;
    if (NET_API_STATUS status =
            IsAdministrator(caller.UserName(), caller.Password(), leaving, isAdmin))
        return MapSambaStatus(status);
    if (!isAdmin)
        return NERR_Success;
    CWorkerAnswer answer;
    if (NET_API_STATUS status =
            Call(caller, Request(EWorkerOp::GroupUsers).Str(kAdminGroupForNewAdmins), answer))
        return MapSambaStatus(status);
    CWireReader in(answer.payload);
    std::uint32_t count = 0;
    in.U32(count);
    std::vector<std::string> members;
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i)
        in.Str(members.emplace_back());
    if (!in.AtEnd())
        return NERR_InternalError;
    std::u16string leavingKey = AccountNameKey(WideFromUtf8(leaving.name));
    for (const std::string& member : members)
    {
        std::u16string name = WideFromUtf8(member);
        if (AccountNameKey(name) == leavingKey)
            continue;
        CWireUser other;
        if (ReadUser(caller.UserName(), caller.Password(), name, other) == NERR_Success &&
            !(other.flags & UF_ACCOUNTDISABLE))
            return NERR_Success;
    }
    return NERR_LastAdmin;
}

NET_API_STATUS CSambaBackend::AddUser(const CAccountToken& caller, const CNewUser& user)
{
    if (!IsValidAccountName(user.name))
        return NERR_BadUsername;
    DWORD accountControl = 0;
    if (NET_API_STATUS status = AccountControlFromFlags(
            user.fields.flags.value_or(kNewAccountFlags), kNewAccountFlags, accountControl))
        return status;

    // The controller adds at level 1 only: name, password and flags first,
    // then the other fields as a level-3 write.
    std::string name = Utf8FromWide(user.name);
    std::string password = user.fields.password ? Utf8FromWide(user.fields.password->View()) : "";
    NET_API_STATUS status = Simple(caller, Request(EWorkerOp::AddUser)
                                               .Str(name)
                                               .U32(user.fields.password ? 1 : 0)
                                               .Str(password)
                                               .U32(accountControl));
    std::fill(password.begin(), password.end(), '\0');
    if (status == samba_status::kAccountExists)
        return ExistingNameCode(caller, user.name);
    if (status)
        return status;
    AccountChanged(user.name);

    // A new account without a password would come out "must change"; it
    // starts as the caller describes it.
    CWireUserChanges rest = WireChanges(user.fields);
    rest.passwordExpired = user.fields.passwordExpired.value_or(0);
    if (user.fields.flags && (*user.fields.flags & UF_PASSWD_CANT_CHANGE))
        rest.cannotChangePassword = 1;
    status = WriteFields(caller, user.name, rest);
    if (!status && user.priv == USER_PRIV_ADMIN)
        status =
            Simple(caller, Request(EWorkerOp::AddToGroup).Str(kAdminGroupForNewAdmins).Str(name));
    if (status)
    {
        // Whole or not at all: take the half-made account away again.
        Simple(caller, Request(EWorkerOp::DeleteUser).Str(name));
        return status;
    }
    return NERR_Success;
}

NET_API_STATUS CSambaBackend::DeleteUser(const CAccountToken& caller, std::u16string_view name)
{
    CWireUser current;
    if (NET_API_STATUS status = ReadUser(caller.UserName(), caller.Password(), name, current))
        return WriteRefusal(caller, MapSambaStatus(status));
    if (!caller.IsAdministrator() && current.userId < kFirstOrdinaryRid)
        return ERROR_ACCESS_DENIED;
    if (current.userId < kFirstOrdinaryRid)
        return ERROR_SPECIAL_ACCOUNT;
    if (caller.IsAdministrator())
        if (NET_API_STATUS status = KeepsAnAdministrator(caller, current))
            return status;
    NET_API_STATUS status = Simple(caller, Request(EWorkerOp::DeleteUser).Str(current.name));
    if (!status)
        AccountChanged(name);
    return status;
}

NET_API_STATUS CSambaBackend::EnumerateGroups(const CAccountToken& caller, EGroupScope scope,
                                              std::uint32_t afterKey, std::size_t maxCount,
                                              CRecordPage<CGroupRecord>& page)
{
    CWorkerAnswer answer;
    if (NET_API_STATUS status =
            Call(caller, Request(EWorkerOp::ListGroups).U32(scope == EGroupScope::Local ? 1 : 0),
                 answer))
        return MapSambaStatus(status);
    CWireReader in(answer.payload);
    std::uint32_t count = 0;
    in.U32(count);
    std::vector<CGroupRecord> groups;
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i)
    {
        std::string name, comment;
        in.Str(name);
        in.Str(comment);
        groups.push_back({0, WideFromUtf8(name), WideFromUtf8(comment)});
    }
    if (!in.AtEnd())
        return NERR_InternalError;
    // Groups are few and rarely change: their key is their place in name
    // order, counted from 1.
    std::sort(groups.begin(), groups.end(),
              [](const CGroupRecord& a, const CGroupRecord& b)
              { return AccountNameKey(a.name) < AccountNameKey(b.name); });
    page.records.clear();
    page.totalFromResume =
        afterKey < groups.size() ? static_cast<DWORD>(groups.size() - afterKey) : 0;
    for (std::size_t i = afterKey; i < groups.size() && page.records.size() < maxCount; ++i)
    {
        groups[i].resumeKey = static_cast<std::uint32_t>(i + 1);
        page.records.push_back(std::move(groups[i]));
    }
    return NERR_Success;
}

NET_API_STATUS CSambaBackend::Names(const CAccountToken& caller, const CWireWriter& request,
                                    std::vector<std::string>& names)
{
    CWorkerAnswer answer;
    if (NET_API_STATUS status = Call(caller, request, answer))
        return status;
    CWireReader in(answer.payload);
    std::uint32_t count = 0;
    in.U32(count);
    names.clear();
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i)
        in.Str(names.emplace_back());
    return in.AtEnd() ? NERR_Success : NERR_InternalError;
}

namespace
{
std::uint32_t ScopeWord(EGroupScope scope)
{
    return scope == EGroupScope::Local ? 1 : 0;
}

// A local group's member as the controller names it, "DOMAIN\name".
CMemberName SplitDomain(const std::string& text)
{
    const std::size_t slash = text.find('\\');
    if (slash == std::string::npos)
        return {u"", WideFromUtf8(text)};
    return {WideFromUtf8(text.substr(0, slash)), WideFromUtf8(text.substr(slash + 1))};
}

bool SameName(std::u16string_view a, std::u16string_view b)
{
    return AccountNameKey(a) == AccountNameKey(b);
}

// The local groups of the domain's built-in container (S-1-5-32) and the
// domain's own well-known local groups: a controller names them so, and no
// deletion of one is ever sent.
constexpr const char16_t* kBuiltinLocalGroups[] = {u"Administrators",
                                                   u"Users",
                                                   u"Guests",
                                                   u"Power Users",
                                                   u"Account Operators",
                                                   u"Server Operators",
                                                   u"Print Operators",
                                                   u"Backup Operators",
                                                   u"Replicator",
                                                   u"Remote Desktop Users",
                                                   u"Network Configuration Operators",
                                                   u"Performance Monitor Users",
                                                   u"Performance Log Users",
                                                   u"Distributed COM Users",
                                                   u"IIS_IUSRS",
                                                   u"Cryptographic Operators",
                                                   u"Event Log Readers",
                                                   u"Certificate Service DCOM Access",
                                                   u"Pre-Windows 2000 Compatible Access",
                                                   u"Incoming Forest Trust Builders",
                                                   u"Windows Authorization Access Group",
                                                   u"Terminal Server License Servers",
                                                   u"Cert Publishers",
                                                   u"RAS and IAS Servers",
                                                   u"Allowed RODC Password Replication Group",
                                                   u"Denied RODC Password Replication Group",
                                                   u"DnsAdmins"};

constexpr NET_API_STATUS kSomeNotMapped = 1301;

constexpr NET_API_STATUS kGroupNotFoundAnswers[] = {
    NERR_GroupNotFound, 1319 /* no such group */, 1376 /* no such alias */,
    samba_status::kNoneMapped, samba_status::kNoSuchAccount};

NET_API_STATUS GroupReadStatus(NET_API_STATUS samba)
{
    for (NET_API_STATUS code : kGroupNotFoundAnswers)
        if (code == samba)
            return NERR_GroupNotFound;
    return MapSambaStatus(samba);
}

// The controller's answers to a join or leave, as each kind of group gives
// them on NT.
struct CMemberAnswer
{
    NET_API_STATUS samba;
    NET_API_STATUS global;
    NET_API_STATUS local;
};
constexpr CMemberAnswer kMemberAnswers[] = {
    {1320 /* member in group */, NERR_UserInGroup, ERROR_MEMBER_IN_ALIAS},
    {1321 /* member not in group */, NERR_UserNotInGroup, ERROR_MEMBER_NOT_IN_ALIAS},
    {ERROR_MEMBER_IN_ALIAS, NERR_UserInGroup, ERROR_MEMBER_IN_ALIAS},
    {ERROR_MEMBER_NOT_IN_ALIAS, NERR_UserNotInGroup, ERROR_MEMBER_NOT_IN_ALIAS},
    {ERROR_NO_SUCH_MEMBER, NERR_UserNotFound, ERROR_NO_SUCH_MEMBER},
    {NERR_UserNotFound, NERR_UserNotFound, ERROR_NO_SUCH_MEMBER},
};

NET_API_STATUS MemberChangeStatus(EGroupScope scope, NET_API_STATUS samba)
{
    for (const CMemberAnswer& answer : kMemberAnswers)
        if (answer.samba == samba)
            return scope == EGroupScope::Local ? answer.local : answer.global;
    return GroupReadStatus(samba);
}

constexpr NET_API_STATUS kNameTakenAnswers[] = {samba_status::kAccountExists,
                                                1318 /* group exists */, 1379 /* alias exists */,
                                                NERR_GroupExists, NERR_UserExists};
} // namespace

NET_API_STATUS CSambaBackend::GetUserGroups(const CAccountToken& caller, std::u16string_view user,
                                            EGroupScope scope, bool includeIndirect,
                                            std::vector<CMemberName>& groups)
{
    const bool local = scope == EGroupScope::Local;
    std::vector<std::string> names;
    if (NET_API_STATUS status = Names(caller,
                                      Request(EWorkerOp::UserGroups)
                                          .U32(ScopeWord(scope))
                                          .Str(Utf8FromWide(user))
                                          .U32(includeIndirect ? 1 : 0),
                                      names))
        // The worker reads local groups from the directory; only where
        // that is unreachable does libnetapi answer, and it cannot name the
        // local groups of an account that is in a local group with a member
        // it cannot name (the Administrator).
        return local && status == kSomeNotMapped ? ERROR_NOT_SUPPORTED : MapSambaStatus(status);
    groups.clear();
    for (const std::string& name : names)
        groups.push_back({u"", WideFromUtf8(name)});
    return NERR_Success;
}

NET_API_STATUS CSambaBackend::GetGroupMembers(const CAccountToken& caller, EGroupScope scope,
                                              std::u16string_view group,
                                              std::vector<CMemberName>& members)
{
    std::vector<std::string> names;
    if (NET_API_STATUS status = Names(
            caller, Request(EWorkerOp::GroupMembers).U32(ScopeWord(scope)).Str(Utf8FromWide(group)),
            names))
        // A local group's come from the directory; where that is
        // unreachable, libnetapi 4.17 answers "not supported".
        return status == samba_status::kNotSupported ? ERROR_NOT_SUPPORTED
                                                     : GroupReadStatus(status);
    members.clear();
    for (const std::string& name : names)
        members.push_back(scope == EGroupScope::Local ? SplitDomain(name)
                                                      : CMemberName{u"", WideFromUtf8(name)});
    return NERR_Success;
}

NET_API_STATUS CSambaBackend::CheckMemberChange(const CAccountToken& caller, EGroupScope scope,
                                                std::u16string_view group,
                                                const std::vector<std::string>& present,
                                                const CMemberName& member, EMembershipChange change)
{
    const bool local = scope == EGroupScope::Local;
    CWireUser user;
    const bool isUser =
        ReadUser(caller.UserName(), caller.Password(), member.name, user) == NERR_Success;
    if (!isUser && (!local || ExistingNameCode(caller, member.name) != NERR_GroupExists))
        return local ? ERROR_NO_SUCH_MEMBER : NERR_UserNotFound;
    // A global group's members are checked against the list read above; for
    // a local group the controller's own answer (member in or not in the
    // alias) tells, in the same request as the change.
    if (!local)
    {
        bool isMember = false;
        for (const std::string& name : present)
            isMember = isMember || SameName(WideFromUtf8(name), member.name);
        if (change == EMembershipChange::Add && isMember)
            return NERR_UserInGroup;
        if (change == EMembershipChange::Remove && !isMember)
            return NERR_UserNotInGroup;
    }
    if (change == EMembershipChange::Remove && isUser)
        for (const char* adminGroup : kAdminGroups)
            if (SameName(group, WideFromUtf8(adminGroup)))
                return KeepsAnAdministrator(caller, user);
    return NERR_Success;
}

NET_API_STATUS CSambaBackend::ChangeGroupMembers(const CAccountToken& caller, EGroupScope scope,
                                                 std::u16string_view group,
                                                 const std::vector<CMemberName>& members,
                                                 EMembershipChange change)
{
    if (members.empty())
        return ERROR_INVALID_PARAMETER;
    // An administrator's change is checked here first, so that it is
    // refused as the embedded store refuses it; anyone else's goes to the
    // controller, which decides what that account may do.
    if (caller.IsAdministrator())
    {
        std::vector<std::string> present;
        if (scope == EGroupScope::Global)
        {
            if (NET_API_STATUS status =
                    Names(caller, Request(EWorkerOp::GroupUsers).Str(Utf8FromWide(group)), present))
                return GroupReadStatus(status);
        }
        else if (ExistingNameCode(caller, group) != NERR_GroupExists)
            return NERR_GroupNotFound;
        for (const CMemberName& member : members)
            if (NET_API_STATUS status =
                    CheckMemberChange(caller, scope, group, present, member, change))
                return status;
    }
    CWireWriter request = Request(EWorkerOp::ChangeMembers)
                              .U32(ScopeWord(scope))
                              .U32(change == EMembershipChange::Add ? 1 : 0)
                              .Str(Utf8FromWide(group))
                              .U32(static_cast<std::uint32_t>(members.size()));
    for (const CMemberName& member : members)
        request.Str(Utf8FromWide(member.name));
    CWorkerAnswer answer;
    NET_API_STATUS status = Call(caller, request, answer);
    if (status)
        return MemberChangeStatus(scope, status);
    for (const CMemberName& member : members)
        AccountChanged(member.name);
    return NERR_Success;
}

NET_API_STATUS CSambaBackend::AddGroup(const CAccountToken& caller, EGroupScope scope,
                                       const CGroupRecord& group)
{
    if (!IsValidAccountName(group.name))
        return NERR_BadUsername;
    CWorkerAnswer answer;
    const NET_API_STATUS status = Call(caller,
                                       Request(EWorkerOp::AddGroup)
                                           .U32(ScopeWord(scope))
                                           .Str(Utf8FromWide(group.name))
                                           .Str(Utf8FromWide(group.comment)),
                                       answer);
    for (NET_API_STATUS taken : kNameTakenAnswers)
        if (status == taken)
            return ExistingNameCode(caller, group.name);
    if (status)
        return MapSambaStatus(status);
    AccountChanged(group.name);
    return NERR_Success;
}

NET_API_STATUS CSambaBackend::IsBuiltinGroup(const CAccountToken& caller, EGroupScope scope,
                                             std::u16string_view group, bool& builtin)
{
    builtin = false;
    if (scope == EGroupScope::Local)
    {
        for (const char16_t* name : kBuiltinLocalGroups)
            builtin = builtin || SameName(group, name);
        return NERR_Success;
    }
    CWorkerAnswer answer;
    if (NET_API_STATUS status =
            Call(caller, Request(EWorkerOp::GroupRid).Str(Utf8FromWide(group)), answer))
        return GroupReadStatus(status);
    CWireReader in(answer.payload);
    std::uint32_t rid = 0;
    if (!in.U32(rid) || !in.AtEnd())
        return NERR_InternalError;
    builtin = rid < kFirstOrdinaryRid;
    return NERR_Success;
}

NET_API_STATUS CSambaBackend::DeleteGroup(const CAccountToken& caller, EGroupScope scope,
                                          std::u16string_view group)
{
    bool builtin = false;
    if (NET_API_STATUS status = IsBuiltinGroup(caller, scope, group, builtin))
        return status;
    if (builtin)
        return caller.IsAdministrator() ? NERR_SpeGroupOp : ERROR_ACCESS_DENIED;
    CWorkerAnswer answer;
    const NET_API_STATUS status =
        Call(caller, Request(EWorkerOp::DeleteGroup).U32(ScopeWord(scope)).Str(Utf8FromWide(group)),
             answer);
    if (status)
        return GroupReadStatus(status);
    AccountChanged(group);
    return NERR_Success;
}

std::uint64_t CSambaBackend::GenerationOf(const CWireUser& user, bool isAdmin)
{
    std::uint64_t writes = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        writes = m_writes[AccountNameKey(WideFromUtf8(user.name))];
    }
    // What decides whether a logon stands: the flags (disabled, locked out),
    // the must-change marker, the rights, and every write made here.
    return (writes << 40) ^ (static_cast<std::uint64_t>(user.flags) << 8) ^
           (user.passwordExpired ? 2 : 0) ^ (isAdmin ? 1 : 0);
}

void CSambaBackend::AccountChanged(std::u16string_view name)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_writes[AccountNameKey(name)];
        m_lists.clear();
    }
    // An open session outlives a new password or a disabled account: the
    // account's workers end, and its next call must log on afresh.
    m_pool.EndWorkersOf(name);
}

NET_API_STATUS CSambaBackend::Logon(std::u16string_view name, const CSecret& password,
                                    CLogonResult& result)
{
    // A credential is good when an authenticated call with it succeeds; the
    // controller's refusal says why in its NT status, which the worker saw.
    CWireUser self;
    ELogonReason reason = ELogonReason::None;
    if (NET_API_STATUS status = ReadUser(name, password, name, self, &reason))
        return status == samba_status::kLogonFailed           ? LogonResultOf(reason)
               : MapSambaStatus(status) == NERR_InternalError ? NERR_InternalError
                                                              : ERROR_LOGON_FAILURE;
    bool isAdmin = false;
    if (NET_API_STATUS status = IsAdministrator(name, password, self, isAdmin))
        return MapSambaStatus(status);
    result.name = WideFromUtf8(self.name);
    result.isAdministrator = isAdmin;
    result.generation = GenerationOf(self, isAdmin);
    std::lock_guard<std::mutex> hold(m_lock);
    m_logons.insert_or_assign(AccountNameKey(result.name),
                              std::make_pair(std::u16string(name), password));
    return NERR_Success;
}

NET_API_STATUS CSambaBackend::ChangePassword(std::u16string_view name, const CSecret& oldPassword,
                                             const CSecret& newPassword)
{
    std::string oldText = Utf8FromWide(oldPassword.View());
    std::string newText = Utf8FromWide(newPassword.View());
    CWorkerAnswer answer;
    // A worker of the account's own (old) credential: the controller takes
    // the change from the account itself.
    const NET_API_STATUS status =
        Call(name, oldPassword,
             Request(EWorkerOp::ChangePassword).Str(Utf8FromWide(name)).Str(oldText).Str(newText),
             answer);
    std::fill(oldText.begin(), oldText.end(), '\0');
    std::fill(newText.begin(), newText.end(), '\0');
    if (status == NERR_Success)
        AccountChanged(name);
    // The controller's wrong password, in the answer of the account API.
    if (status == samba_status::kLogonFailed || status == ERROR_INVALID_PASSWORD)
        return ERROR_INVALID_PASSWORD;
    // Samba's libnetapi (4.17) answers every NetUserChangePassword so: the
    // account's own change needs a password that an administrator sets.
    if (status == ERROR_NOT_SUPPORTED)
        return ERROR_NOT_SUPPORTED;
    return MapSambaStatus(status);
}

NET_API_STATUS CSambaBackend::SetPasswordByName(std::u16string_view, const CSecret&)
{
    // The operator's reset acts with no logged-on account, and a domain
    // gives nothing to anyone without one: samba-tool on the controller
    // does this job.
    return ERROR_ACCESS_DENIED;
}

NET_API_STATUS CSambaBackend::GetAccountGeneration(std::u16string_view name,
                                                   std::uint64_t& generation)
{
    std::u16string as;
    CSecret password;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_logons.find(AccountNameKey(name));
        if (found == m_logons.end())
            return NERR_UserNotFound;
        as = found->second.first;
        password = found->second.second;
    }
    // Asked as the account itself: a refused credential (a new password,
    // a disabled account) ends the logon as surely as a changed field.
    CWireUser self;
    if (NET_API_STATUS status = ReadUser(as, password, name, self))
        return status == samba_status::kLogonFailed ? ERROR_LOGON_FAILURE : MapSambaStatus(status);
    bool isAdmin = false;
    if (NET_API_STATUS status = IsAdministrator(as, password, self, isAdmin))
        return MapSambaStatus(status);
    generation = GenerationOf(self, isAdmin);
    return NERR_Success;
}
} // namespace

std::unique_ptr<IAccountBackend> MakeSambaBackend(const CSambaSettings& settings)
{
    return std::make_unique<CSambaBackend>(settings);
}

std::vector<pid_t> SambaWorkerPids(IAccountBackend& backend)
{
    auto* samba = dynamic_cast<CSambaBackend*>(&backend);
    return samba ? samba->WorkerPids() : std::vector<pid_t>();
}
