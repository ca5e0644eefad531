// The embedded database's groups and memberships: the NT rules on top of
// SamGroupRows, one transaction per call.
#include "platform/netapi/NameRules.h"
#include "platform/sam/SamBackend.h"
#include "platform/sam/SamGroupRows.h"
#include "platform/sam/SamRows.h"
#include "platform/sam/SamSchema.h"

namespace
{
// Maps a scope to the kind stored in principals; any scope other than Local counts as global.
std::int64_t KindOf(EGroupScope scope)
{
    return scope == EGroupScope::Local ? kKindLocalGroup : kKindGlobalGroup;
}

// The codes of the member calls, which differ between the two kinds of
// group as they do on NT.
struct CMemberCodes
{
    // Also the answer for a name with a domain and for a principal that exists but may not join
    // this kind of group.
    NET_API_STATUS noSuchMember;
    NET_API_STATUS alreadyMember;
    NET_API_STATUS notMember;
};

// The values are matched to the fields by position, so both tables must keep the order no such
// member, already a member, not a member.
constexpr CMemberCodes kGlobalMemberCodes = {NERR_UserNotFound, NERR_UserInGroup,
                                             NERR_UserNotInGroup};
constexpr CMemberCodes kLocalMemberCodes = {ERROR_NO_SUCH_MEMBER, ERROR_MEMBER_IN_ALIAS,
                                            ERROR_MEMBER_NOT_IN_ALIAS};

const CMemberCodes& CodesOf(EGroupScope scope)
{
    return scope == EGroupScope::Local ? kLocalMemberCodes : kGlobalMemberCodes;
}

// A global group holds users; a local group users and global groups.
bool CanJoin(EGroupScope scope, std::int64_t memberKind)
{
    // A local group can join neither kind, so the longest chain is user, global group, local
    // group. The single extra join in ReadGroupsOf relies on that.
    return memberKind == kKindUser ||
           (scope == EGroupScope::Local && memberKind == kKindGlobalGroup);
}

// A group of the other scope counts as not found: asking for a local group by the name of a global
// one gives nullopt, which the callers turn into NERR_GroupNotFound.
std::optional<CPrincipal> FindGroup(CConnection& connection, EGroupScope scope,
                                    std::u16string_view name)
{
    std::optional<CPrincipal> group = FindPrincipal(connection, name);
    if (!group || group->kind != KindOf(scope))
        return std::nullopt;
    return group;
}
} // namespace

NET_API_STATUS CSamBackend::GetUserGroups(const CAccountToken&, std::u16string_view user,
                                          EGroupScope scope, bool includeIndirect,
                                          std::vector<CMemberName>& groups)
{
    return Transact(CTransaction::EKind::Read,
                    [&](CConnection& connection)
                    {
                        std::optional<CPrincipal> found = FindPrincipal(connection, user);
                        if (!found || found->kind != kKindUser)
                            return NERR_UserNotFound;
                        // Cleared only after the user is found, so NERR_UserNotFound leaves the
                        // caller's list as it was.
                        groups.clear();
                        // Indirect membership exists for local groups alone, because a global
                        // group never holds another group; for the global scope the flag is
                        // ignored. The empty domain in each entry is the form ChangeOneMember
                        // accepts for this computer's accounts.
                        for (std::u16string& name :
                             ReadGroupsOf(connection, found->rid, KindOf(scope),
                                          includeIndirect && scope == EGroupScope::Local))
                            groups.push_back({u"", std::move(name)});
                        return NERR_Success;
                    });
}

NET_API_STATUS CSamBackend::GetGroupMembers(const CAccountToken&, EGroupScope scope,
                                            std::u16string_view group,
                                            std::vector<CMemberName>& members)
{
    return Transact(CTransaction::EKind::Read,
                    [&](CConnection& connection)
                    {
                        std::optional<CPrincipal> found = FindGroup(connection, scope, group);
                        if (!found)
                            return NERR_GroupNotFound;
                        members.clear();
                        // Lists direct members only: a global group inside a local group appears
                        // under its own name and is not expanded into its users.
                        for (CPrincipal& member : ReadMembers(connection, found->rid))
                            members.push_back({u"", std::move(member.name)});
                        return NERR_Success;
                    });
}

// Adds or removes one member inside the write transaction of ChangeGroupMembers. Some refusals
// come after a row has already changed, so a caller must roll back on any code but NERR_Success.
NET_API_STATUS CSamBackend::ChangeOneMember(CConnection& connection, EGroupScope scope,
                                            std::int64_t group, const CMemberName& member,
                                            EMembershipChange change, std::int64_t now,
                                            std::vector<std::int64_t>& touchedUsers)
{
    const CMemberCodes& codes = CodesOf(scope);
    // Every account here is this computer's: another domain holds none.
    if (!member.domain.empty())
        return codes.noSuchMember;
    std::optional<CPrincipal> found = FindPrincipal(connection, member.name);
    if (!found || !CanJoin(scope, found->kind))
        return codes.noSuchMember;
    // Sees the changes made earlier in the same call. Adding the same user twice in one list
    // therefore gives alreadyMember for the second entry, and the first is undone with it.
    const bool isMember = IsMember(connection, group, found->rid);
    if (change == EMembershipChange::Add)
    {
        if (isMember)
            return codes.alreadyMember;
        InsertMember(connection, group, found->rid);
    }
    else
    {
        if (!isMember)
            return codes.notMember;
        // Read before the row goes: whether it was an administrator that
        // can log on.
        std::optional<CUserState> before;
        if (found->kind == kKindUser && group == kRidAdministrators)
            before = FindUser(connection, found->name);
        DeleteMember(connection, group, found->rid);
        // Counted after the delete, so 0 means this member was the last one. With two usable
        // administrators in one removal list, the first delete leaves 1 and passes, the second
        // leaves 0 and the whole call is refused. Removing a member who was not usable skips the
        // count.
        if (before && IsUsableAdministrator(*before, now) &&
            CountUsableAdministrators(connection, now) == 0)
            return NERR_LastAdmin;
    }
    // The rid is only collected here; the caller stamps all of them with one generation once the
    // whole list has gone through.
    if (found->kind == kKindUser)
        touchedUsers.push_back(found->rid);
    return NERR_Success;
}

NET_API_STATUS CSamBackend::ChangeGroupMembers(const CAccountToken& caller, EGroupScope scope,
                                               std::u16string_view group,
                                               const std::vector<CMemberName>& members,
                                               EMembershipChange change)
{
    // Taken once, so every member in the list is judged against the same moment.
    const std::int64_t now = Now();
    return Transact(CTransaction::EKind::Write,
                    [&](CConnection& connection)
                    {
                        // Checked inside the write transaction, so the caller's rights and the
                        // change they permit belong to one state of the database. NERR_Success is
                        // 0, so the condition holds for every refusal.
                        if (NET_API_STATUS status = CheckAdministrator(connection, caller))
                            return status;
                        std::optional<CPrincipal> found = FindGroup(connection, scope, group);
                        if (!found)
                            return NERR_GroupNotFound;
                        std::vector<std::int64_t> touched;
                        // A refusal of any member rolls back those before it.
                        for (const CMemberName& member : members)
                            if (NET_API_STATUS status = ChangeOneMember(
                                    connection, scope, found->rid, member, change, now, touched))
                                return status;
                        // One value serves the whole call: adding users 1001 and 1002 gives both
                        // rows the same generation. It is taken even when the list held only
                        // global groups and touched is empty.
                        const std::int64_t generation = NextGeneration(connection);
                        for (std::int64_t rid : touched)
                            TouchUser(connection, rid, generation);
                        return NERR_Success;
                    });
}

NET_API_STATUS CSamBackend::AddGroup(const CAccountToken& caller, EGroupScope scope,
                                     const CGroupRecord& group)
{
    return Transact(CTransaction::EKind::Write,
                    [&](CConnection& connection)
                    {
                        if (NET_API_STATUS status = CheckAdministrator(connection, caller))
                            return status;
                        if (!IsValidAccountName(group.name))
                            return NERR_BadUsername;
                        // Users and groups of both scopes share one set of names, so a local group
                        // blocks a global group of the same name with NERR_GroupExists, and a user
                        // blocks either with NERR_UserExists.
                        if (std::optional<std::int64_t> kind = FindNameKind(connection, group.name))
                            return *kind == kKindUser ? NERR_UserExists : NERR_GroupExists;
                        // The rid is allocated in the same transaction as the insert, so no other
                        // writer can take it in between.
                        InsertGroup(connection, AllocateRid(connection), KindOf(scope), group.name,
                                    group.comment);
                        // The value is not needed: a new group has no members yet, so there is no
                        // user row to stamp.
                        NextGeneration(connection);
                        return NERR_Success;
                    });
}

NET_API_STATUS CSamBackend::DeleteGroup(const CAccountToken& caller, EGroupScope scope,
                                        std::u16string_view group)
{
    return Transact(CTransaction::EKind::Write,
                    [&](CConnection& connection)
                    {
                        if (NET_API_STATUS status = CheckAdministrator(connection, caller))
                            return status;
                        std::optional<CPrincipal> found = FindGroup(connection, scope, group);
                        if (!found)
                            return NERR_GroupNotFound;
                        // Groups with a rid below kFirstUserRid cannot be deleted, whoever asks;
                        // the refusal comes before anything is changed.
                        if (found->rid < kFirstUserRid)
                            return NERR_SpeGroupOp;
                        // Read before the group is deleted, because afterwards its memberships can
                        // no longer be counted on to tell which users to touch.
                        const std::vector<CPrincipal> members = ReadMembers(connection, found->rid);
                        DeletePrincipal(connection, found->rid);
                        const std::int64_t generation = NextGeneration(connection);
                        // Former members lose whatever the group gave them, so each user among
                        // them gets the new generation; member groups have no row in users and are
                        // passed over.
                        for (const CPrincipal& member : members)
                            if (member.kind == kKindUser)
                                TouchUser(connection, member.rid, generation);
                        return NERR_Success;
                    });
}
