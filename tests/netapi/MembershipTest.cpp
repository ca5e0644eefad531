// Groups and their members through the account API: a group's life, the
// refusals of each member call, the rights, and the last administrator.
// Names carry a prefix of this process, and every group and account a case
// makes is removed again: a domain controller is shared with other runs.
#include "platform/netapi/AccountRecords.h"
#include "tests/netapi/AccountApiTest.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unistd.h>

namespace
{
// Each char becomes one char16_t, with no decoding of multi-byte text. That is enough for the
// decimal digits it is given in this file.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// A prefix of at most 8 characters, unique among the processes running now.
std::u16string Prefixed(const char16_t* suffix)
{
    // The remainder keeps at most six digits: process 1234567 gives "m234567-", which is eight
    // characters, and process 4321 gives "m4321-".
    return u"m" + Wide(std::to_string(::getpid() % 1000000)) + u"-" + suffix;
}

// The comparison is exact, so a group or user must be listed in the spelling it was made with.
bool Contains(const std::vector<std::u16string>& names, const std::u16string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The local part of "DOMAIN\name".
std::u16string WithoutDomain(const std::u16string& text)
{
    // The text is cut at the first backslash: "HOST\m4321-p0" gives "m4321-p0". A text without one
    // is returned whole.
    const std::size_t slash = text.find(u'\\');
    return slash == std::u16string::npos ? text : text.substr(slash + 1);
}

// One row describes one kind of group, so that a test body can loop over both kinds and take the
// codes to expect from the row.
struct CScope
{
    // This shows up in failure messages, and its first letter ends the names of the groups made
    // here, so the rows must start with different letters.
    const char* name;
    EGroupScope scope;
    // The codes of a member that does not exist, is a member, is none.
    NET_API_STATUS noSuchMember;
    NET_API_STATUS alreadyMember;
    NET_API_STATUS notMember;
    // A built-in global group; a local one is the backend's administrators'
    // group (CMembershipTest::BuiltIn).
    const char16_t* builtin;
};

// The order matters: tests address the global row as kScopes[0] and the local one as kScopes[1].
// The rows have static storage, which lets the fixture keep pointers to them until TearDown.
constexpr CScope kScopes[] = {
    {"global", EGroupScope::Global, NERR_UserNotFound, NERR_UserInGroup, NERR_UserNotInGroup,
     u"Domain Users"},
    {"local", EGroupScope::Local, ERROR_NO_SUCH_MEMBER, ERROR_MEMBER_IN_ALIAS,
     ERROR_MEMBER_NOT_IN_ALIAS, nullptr},
};

// The level goes to the API unchecked, so a test can also send one that does not exist.
NET_API_STATUS AddGroup(const CScope& scope, const std::u16string& name, DWORD level = 1,
                        const std::u16string& comment = u"made by a test")
{
    std::u16string nameCopy = name;
    std::u16string commentCopy = comment;
    // One record serves both calls and levels 0 and 1. The local level-1 record also consists of a
    // name and then a comment pointer, and level 0 has just the name, which comes first.
    GROUP_INFO_1 info{nameCopy.data(), commentCopy.data()};
    auto* buffer = reinterpret_cast<LPBYTE>(&info);
    return scope.scope == EGroupScope::Global ? NetGroupAdd(nullptr, level, buffer, nullptr)
                                              : NetLocalGroupAdd(nullptr, level, buffer, nullptr);
}

NET_API_STATUS DeleteGroup(const CScope& scope, const std::u16string& name)
{
    return scope.scope == EGroupScope::Global ? NetGroupDel(nullptr, name.c_str())
                                              : NetLocalGroupDel(nullptr, name.c_str());
}

// The two APIs take a member differently: the global calls want a plain name, the local ones an
// array of level-3 records, here with a single entry. Hiding that here lets the tests treat both
// kinds alike.
NET_API_STATUS ChangeMember(EGroupScope scope, const std::u16string& group,
                            const std::u16string& member, EMembershipChange change)
{
    if (scope == EGroupScope::Global)
        return change == EMembershipChange::Add
                   ? NetGroupAddUser(nullptr, group.c_str(), member.c_str())
                   : NetGroupDelUser(nullptr, group.c_str(), member.c_str());
    // The record needs a pointer to writable characters, which the const parameter cannot give.
    std::u16string copy = member;
    LOCALGROUP_MEMBERS_INFO_3 info{copy.data()};
    auto* buffer = reinterpret_cast<LPBYTE>(&info);
    return change == EMembershipChange::Add
               ? NetLocalGroupAddMembers(nullptr, group.c_str(), 3, buffer, 1)
               : NetLocalGroupDelMembers(nullptr, group.c_str(), 3, buffer, 1);
}

NET_API_STATUS AddMember(const CScope& scope, const std::u16string& group,
                         const std::u16string& member)
{
    return ChangeMember(scope.scope, group, member, EMembershipChange::Add);
}

NET_API_STATUS RemoveMember(const CScope& scope, const std::u16string& group,
                            const std::u16string& member)
{
    return ChangeMember(scope.scope, group, member, EMembershipChange::Remove);
}

// The members of a group without their domains; the call's code in status.
std::vector<std::u16string> MembersOf(EGroupScope scope, const std::u16string& group,
                                      NET_API_STATUS& status)
{
    CApiBuffer buffer;
    DWORD read = 0, total = 0;
    DWORD_PTR resume = 0;
    std::vector<std::u16string> names;
    // Global members come as bare names at level 0. Local ones come at level 3 as domain and name,
    // and the domain is cut off below so that both lists compare with the names the tests use.
    status = scope == EGroupScope::Global
                 ? NetGroupGetUsers(nullptr, group.c_str(), 0, buffer.Out(), MAX_PREFERRED_LENGTH,
                                    &read, &total, &resume)
                 : NetLocalGroupGetMembers(nullptr, group.c_str(), 3, buffer.Out(),
                                           MAX_PREFERRED_LENGTH, &read, &total, &resume);
    // An empty list is returned for a failed call as well as for an empty group; only status tells
    // the two apart.
    if (status != NERR_Success)
        return names;
    // The call asks for everything at once, so a difference would mean entries left behind. That
    // is also why resume is not followed.
    EXPECT_EQ(read, total);
    for (DWORD i = 0; i < read; ++i)
        names.push_back(
            scope == EGroupScope::Global
                ? buffer.As<GROUP_USERS_INFO_0>()[i].grui0_name
                : WithoutDomain(buffer.As<LOCALGROUP_MEMBERS_INFO_3>()[i].lgrmi3_domainandname));
    return names;
}

// For callers that expect the call to work: a failure marks the test as failed, and the list comes
// back empty.
std::vector<std::u16string> MembersOf(EGroupScope scope, const std::u16string& group)
{
    NET_API_STATUS status = NERR_Success;
    std::vector<std::u16string> names = MembersOf(scope, group, status);
    EXPECT_EQ(status, NERR_Success);
    return names;
}

// A user's groups; the call's code in status.
std::vector<std::u16string> GroupsOf(EGroupScope scope, const std::u16string& user, DWORD flags,
                                     NET_API_STATUS& status)
{
    CApiBuffer buffer;
    DWORD read = 0, total = 0;
    std::vector<std::u16string> names;
    // The flags reach only the local call; the global one has no such parameter.
    status = scope == EGroupScope::Global
                 ? NetUserGetGroups(nullptr, user.c_str(), 0, buffer.Out(), MAX_PREFERRED_LENGTH,
                                    &read, &total)
                 : NetUserGetLocalGroups(nullptr, user.c_str(), 0, flags, buffer.Out(),
                                         MAX_PREFERRED_LENGTH, &read, &total);
    // The status is part of the loop condition, so after a failure the buffer is not touched and
    // the list stays empty.
    for (DWORD i = 0; status == NERR_Success && i < read; ++i)
        names.push_back(scope == EGroupScope::Global
                            ? buffer.As<GROUP_USERS_INFO_0>()[i].grui0_name
                            : buffer.As<LOCALGROUP_USERS_INFO_0>()[i].lgrui0_name);
    return names;
}

// With flags at 0 only direct memberships are listed; LG_INCLUDE_INDIRECT adds the local groups
// reached through a global one.
std::vector<std::u16string> GroupsOf(EGroupScope scope, const std::u16string& user, DWORD flags = 0)
{
    NET_API_STATUS status = NERR_Success;
    std::vector<std::u16string> names = GroupsOf(scope, user, flags, status);
    EXPECT_EQ(status, NERR_Success);
    return names;
}

// Removes what a case made, as the store's administrator, whatever the case
// left behind.
class CMembershipTest : public CAccountApiTest
{
protected:
    // The results of the deletions are ignored on purpose: a case may have deleted its group
    // already, or recorded a name that was never made. The base class cleans up last, after these
    // calls.
    void TearDown() override
    {
        for (const auto& [scope, name] : m_groups)
            DeleteGroup(*scope, name);
        for (const std::u16string& name : m_users)
            NetUserDel(nullptr, name.c_str());
        CAccountApiTest::TearDown();
    }

    // The name has the scope's initial: both kinds share one name space.
    std::u16string NewGroup(const CScope& scope, const char16_t* suffix)
    {
        // In process 4321 the suffix "life" gives "m4321-lifeg" for the global group and
        // "m4321-lifel" for the local one.
        std::u16string name = Prefixed(suffix) + static_cast<char16_t>(scope.name[0]);
        // The name is recorded before the add, so TearDown tries to remove the group even if the
        // add reports a failure.
        m_groups.emplace_back(&scope, name);
        EXPECT_EQ(AddGroup(scope, name), NERR_Success);
        return name;
    }

    std::u16string NewUser(const char16_t* suffix)
    {
        // The number is the count of users recorded so far and keeps names within a case apart: a
        // test that runs over both kinds makes "life0" and then "life1".
        std::u16string name = Prefixed(suffix) + Wide(std::to_string(m_users.size()));
        m_users.push_back(name);
        std::u16string password = GoodPassword();
        EXPECT_EQ(AddUser(name, password.c_str()), NERR_Success);
        return name;
    }

    // Where the backend lists a group's members, they are exactly users; a
    // backend that does not list a local group's says so, and each user's
    // own groups tell instead.
    void ExpectMembers(EGroupScope scope, const std::u16string& group,
                       const std::vector<std::u16string>& users)
    {
        // Starting with NERR_Success is only a default; MembersOf overwrites it with the code of
        // the call.
        NET_API_STATUS status = NERR_Success;
        std::vector<std::u16string> members = MembersOf(scope, group, status);
        // Here the refusal itself is the expected answer. With no users given, the loop below has
        // nothing to look at, and only that code is checked.
        if (scope == EGroupScope::Local && GetParam().limits.localGroupMembersUnlisted)
        {
            EXPECT_EQ(status, ERROR_NOT_SUPPORTED);
            // Nor can it always name a user's local groups.
            for (const std::u16string& user : users)
            {
                NET_API_STATUS groupsStatus = NERR_Success;
                const std::vector<std::u16string> groups = GroupsOf(scope, user, 0, groupsStatus);
                // ERROR_NOT_SUPPORTED is accepted for a user's groups. Any other answer has to be
                // a success that names the group.
                if (groupsStatus != ERROR_NOT_SUPPORTED)
                {
                    EXPECT_EQ(groupsStatus, NERR_Success);
                    EXPECT_TRUE(Contains(groups, group));
                }
            }
            return;
        }
        EXPECT_EQ(status, NERR_Success);
        // The lists are compared in order. The callers here pass no user or one; for several, the
        // order the backend lists them in would matter.
        EXPECT_EQ(members, users);
    }

    // The backend's administrators' group: the first of its local groups.
    std::u16string Administrators() const
    {
        // A backend's list must therefore start with its administrators' group. With an empty list
        // at() throws, which fails the test.
        return GetParam().limits.builtInAccounts.localGroups.at(0);
    }

    // The local row's builtin is null, so tests have to come through here and not read the field
    // for either kind.
    std::u16string BuiltIn(const CScope& scope) const
    {
        return scope.scope == EGroupScope::Local ? Administrators() : scope.builtin;
    }

    // A backend without global groups answers each global call as it
    // declares (WithoutGlobalGroupsEachGlobalCallSaysSo): the cases of the
    // scope have nothing to work on.
    bool HasNo(const CScope& scope) const
    {
        return scope.scope == EGroupScope::Global && GetParam().limits.noGlobalGroups;
    }

    // The pointers refer to rows of kScopes and own nothing. An entry says only that the name may
    // exist and has to be removed.
    std::vector<std::pair<const CScope*, std::u16string>> m_groups;
    std::vector<std::u16string> m_users;
};

// The membership is checked from both sides, the group's list and the user's own, since a backend
// may answer them from different data.
TEST_P(CMembershipTest, AGroupFromBirthToDeletion)
{
    for (const CScope& scope : kScopes)
    {
        SCOPED_TRACE(scope.name);
        if (HasNo(scope))
            continue;
        const std::u16string group = NewGroup(scope, u"life");
        const std::u16string user = NewUser(u"life");
        ExpectMembers(scope.scope, group, {});

        ASSERT_EQ(AddMember(scope, group, user), NERR_Success);
        ExpectMembers(scope.scope, group, {user});
        EXPECT_TRUE(Contains(GroupsOf(scope.scope, user), group));

        ASSERT_EQ(RemoveMember(scope, group, user), NERR_Success);
        ExpectMembers(scope.scope, group, {});
        EXPECT_FALSE(Contains(GroupsOf(scope.scope, user), group));

        // A group deleted with a member in it takes the membership along.
        ASSERT_EQ(AddMember(scope, group, user), NERR_Success);
        ASSERT_EQ(DeleteGroup(scope, group), NERR_Success);
        // The refused add shows that the group itself is gone; the user's list below shows that no
        // trace of the membership stayed.
        EXPECT_EQ(AddMember(scope, group, user), NERR_GroupNotFound);
        EXPECT_FALSE(Contains(GroupsOf(scope.scope, user), group));
    }
}

// Each row makes one call that must fail with exactly the given code. The user joins the group
// beforehand, so "already a member" has something to refuse and the final check has a member to
// find unchanged.
TEST_P(CMembershipTest, EachMemberCallRefusesWithItsCode)
{
    for (const CScope& scope : kScopes)
    {
        SCOPED_TRACE(scope.name);
        if (HasNo(scope))
            continue;
        const std::u16string group = NewGroup(scope, u"codes");
        const std::u16string user = NewUser(u"codes");
        // This name is never created, so the lookup of the member has to fail.
        const std::u16string missing = Prefixed(u"nobody");
        ASSERT_EQ(AddMember(scope, group, user), NERR_Success);
        const struct
        {
            const char* what;
            // The calls are stored and run later in the loop. The lambdas capture by reference,
            // which works because the names they use live in the enclosing loop body.
            std::function<NET_API_STATUS()> call;
            NET_API_STATUS expected;
        } cases[] = {
            {"a member that does not exist", [&] { return AddMember(scope, group, missing); },
             scope.noSuchMember},
            {"already a member", [&] { return AddMember(scope, group, user); },
             scope.alreadyMember},
            {"leaving as no member",
             [&] { return RemoveMember(scope, group, m_store->AdminName()); }, scope.notMember},
            {"a group that does not exist",
             [&] { return AddMember(scope, Prefixed(u"nogroup"), user); }, NERR_GroupNotFound},
            {"deleting a group that does not exist",
             [&] { return DeleteGroup(scope, Prefixed(u"nogroup")); }, NERR_GroupNotFound},
            {"a group under a user's name", [&] { return AddGroup(scope, user); }, NERR_UserExists},
            {"a group under a group's name", [&] { return AddGroup(scope, group); },
             NERR_GroupExists},
            {"the other kind's built-in name",
             [&]
             {
                 // A global group is tried under the administrators' group's name, a local one
                 // under "Domain Users". Where there are no global groups that name would be free,
                 // so the local case falls back to the administrators' group, which is then of its
                 // own kind.
                 return AddGroup(scope, scope.scope == EGroupScope::Global ? Administrators()
                                        : HasNo(kScopes[0])                ? Administrators()
                                                                           : kScopes[0].builtin);
             },
             NERR_GroupExists},
            {"a name the rules refuse", [&] { return AddGroup(scope, u"bad:name"); },
             NERR_BadUsername},
            {"a level that does not exist", [&] { return AddGroup(scope, Prefixed(u"lvl"), 2); },
             ERROR_INVALID_LEVEL},
            {"a built-in group", [&] { return DeleteGroup(scope, BuiltIn(scope)); },
             NERR_SpeGroupOp},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.call(), c.expected) << c.what;
        // Nothing refused changed anything.
        ExpectMembers(scope.scope, group, {user});
    }
}

TEST_P(CMembershipTest, LevelZeroAddsAGroupWithoutComment)
{
    for (const CScope& scope : kScopes)
    {
        SCOPED_TRACE(scope.name);
        if (HasNo(scope))
            continue;
        // NewGroup adds at level 1, so the name is built and recorded by hand here.
        const std::u16string name = Prefixed(u"lvl0") + static_cast<char16_t>(scope.name[0]);
        m_groups.emplace_back(&scope, name);
        ASSERT_EQ(AddGroup(scope, name, 0), NERR_Success);
        ExpectMembers(scope.scope, name, {});
    }
}

TEST_P(CMembershipTest, OnlyAdministratorsChangeGroupsWhileEveryoneReadsThem)
{
    const CScope& local = kScopes[1];
    const std::u16string group = NewGroup(local, u"rights");
    const std::u16string plain = Prefixed(u"plain");
    // The account does not come from NewUser, so its name has to be recorded here for TearDown.
    m_users.push_back(plain);
    AccountTokenPtr token = PlainUserToken(plain);
    ASSERT_TRUE(token);
    {
        // The calls up to the end of this block run as the plain user. The block must end before
        // the last check and TearDown, which need the administrator again.
        CImpersonationScope asPlain(token);
        // HasNo is not asked here on purpose. Even a backend without global groups must refuse a
        // plain user with ERROR_ACCESS_DENIED, while its administrator gets ERROR_NOT_SUPPORTED
        // for the same add: rights are judged first.
        for (const CScope& scope : kScopes)
        {
            SCOPED_TRACE(scope.name);
            EXPECT_EQ(AddGroup(scope, Prefixed(u"byplain")), ERROR_ACCESS_DENIED);
            EXPECT_EQ(AddMember(scope, scope.scope == EGroupScope::Local ? group : u"Domain Users",
                                plain),
                      ERROR_ACCESS_DENIED);
            // For the local group this would otherwise be the removal of the last administrator,
            // with a code of its own. The missing right has to be noticed before that rule.
            EXPECT_EQ(RemoveMember(scope, BuiltIn(scope), m_store->AdminName()),
                      ERROR_ACCESS_DENIED);
        }
        EXPECT_EQ(DeleteGroup(local, group), ERROR_ACCESS_DENIED);
        // Reading must work for the plain user, who has just been refused every change.
        ExpectMembers(EGroupScope::Local, group, {});
        if (!HasNo(kScopes[0]))
        {
            // The test never puts the user in this group; a new account is expected to be in it
            // from the start.
            EXPECT_TRUE(Contains(GroupsOf(EGroupScope::Global, plain), u"Domain Users"));
        }
    }
    // Neither group should exist. The names are recorded so that one made in spite of the refusal
    // does not stay behind in a shared store.
    m_groups.emplace_back(&local, Prefixed(u"byplain"));
    m_groups.emplace_back(&kScopes[0], Prefixed(u"byplain"));
    // Read once more as the administrator: the refused add must have left no member.
    ExpectMembers(EGroupScope::Local, group, {});
}

TEST_P(CMembershipTest, TheLastAdministratorCannotLeaveAdministrators)
{
    // The code is kept and checked only after the repair below. If the removal did go through, the
    // administrator is put back first, because later tests need one.
    const NET_API_STATUS status = RemoveMember(kScopes[1], Administrators(), m_store->AdminName());
    if (status == NERR_Success)
        AddMember(kScopes[1], Administrators(), m_store->AdminName());
    EXPECT_EQ(status, NERR_LastAdmin);
    // The answer "already a member" shows that the refused removal really left the administrator
    // in the group.
    EXPECT_EQ(AddMember(kScopes[1], Administrators(), m_store->AdminName()), ERROR_MEMBER_IN_ALIAS);
}

TEST_P(CMembershipTest, AMemberOfAdministratorsAdministers)
{
    const std::u16string second = Prefixed(u"second");
    m_users.push_back(second);
    AccountTokenPtr before = PlainUserToken(second);
    ASSERT_TRUE(before);
    ASSERT_EQ(AddMember(kScopes[1], Administrators(), second), NERR_Success);

    AccountTokenPtr after;
    // The logon comes after the change of membership, and its token is the one expected to carry
    // the new rights.
    ASSERT_EQ(LogonAccount(second, GoodPassword(), after), NERR_Success);
    EXPECT_TRUE(after->IsAdministrator());
    const std::u16string made = Prefixed(u"made");
    m_users.push_back(made);
    {
        CImpersonationScope asSecond(after);
        // IsAdministrator only reports what the token says. Adding an account shows that the API
        // grants the right as well.
        EXPECT_EQ(AddUser(made), NERR_Success);
    }
    // With two administrators, one may leave.
    EXPECT_EQ(RemoveMember(kScopes[1], Administrators(), second), NERR_Success);
    // The user's own list confirms the removal, where NERR_Success alone would only report it.
    EXPECT_FALSE(Contains(GroupsOf(EGroupScope::Local, second), Administrators()));
}

TEST_P(CMembershipTest, ALocalGroupHoldsAGlobalGroupAndItsUsersReachIt)
{
    if (HasNo(kScopes[0]))
    {
        // Users only: a local group is no member, and a user reaches no
        // more groups indirectly than directly.
        const std::u16string local = NewGroup(kScopes[1], u"outer");
        const std::u16string other = NewGroup(kScopes[1], u"other");
        const std::u16string user = NewUser(u"nested");
        // The other group exists, so the code says that a local group does not count as a possible
        // member, not that the name is free.
        EXPECT_EQ(AddMember(kScopes[1], local, other), ERROR_NO_SUCH_MEMBER);
        ASSERT_EQ(AddMember(kScopes[1], local, user), NERR_Success);
        const std::vector<std::u16string> direct = GroupsOf(EGroupScope::Local, user);
        EXPECT_TRUE(Contains(direct, local));
        // The whole lists are compared, so the indirect flag may neither add nor drop a group
        // here.
        EXPECT_EQ(GroupsOf(EGroupScope::Local, user, LG_INCLUDE_INDIRECT), direct);
        return;
    }
    const std::u16string global = NewGroup(kScopes[0], u"inner");
    const std::u16string local = NewGroup(kScopes[1], u"outer");
    const std::u16string user = NewUser(u"nested");
    // This builds a chain of two links: the user is in the global group, and the global group is
    // in the local one. The user is never added to the local group directly.
    ASSERT_EQ(AddMember(kScopes[0], global, user), NERR_Success);
    ASSERT_EQ(AddMember(kScopes[1], local, global), NERR_Success);
    if (!GetParam().limits.localGroupMembersUnlisted)
    {
        // The list names the global group itself and not the users inside it.
        EXPECT_EQ(MembersOf(EGroupScope::Local, local), std::vector<std::u16string>{global});
    }
    // The same question is asked twice: the direct list must leave the outer group out, and the
    // list with the indirect flag must contain it.
    EXPECT_FALSE(Contains(GroupsOf(EGroupScope::Local, user), local));
    EXPECT_TRUE(Contains(GroupsOf(EGroupScope::Local, user, LG_INCLUDE_INDIRECT), local));
    // A global group holds users only.
    EXPECT_EQ(AddMember(kScopes[0], global, local), NERR_UserNotFound);
}

TEST_P(CMembershipTest, ANameIsOnlyItselfWhateverCharactersItHolds)
{
    const CScope& local = kScopes[1];
    // Parentheses are allowed in a name, and a search by name must take
    // them as they are. (Only the group has them: a Samba controller makes
    // a user of such a name but refuses to delete it again.)
    if (!GetParam().limits.systemNames)
    {
        const std::u16string group = NewGroup(local, u"(p)");
        const std::u16string user = NewUser(u"p");
        ASSERT_EQ(AddMember(local, group, user), NERR_Success);
        ExpectMembers(EGroupScope::Local, group, {user});
        // Both kinds of lookup have to find the group despite the parentheses, which have a
        // meaning of their own in an LDAP search filter.
        EXPECT_TRUE(Contains(GroupsOf(EGroupScope::Local, user), group));
        EXPECT_TRUE(Contains(GroupsOf(EGroupScope::Local, user, LG_INCLUDE_INDIRECT), group));
    }
    // Neither a wildcard nor the end of a search filter reaches an existing
    // group or account.
    const std::u16string admins = Administrators();
    const std::u16string admin = GetParam().limits.builtInAccounts.administrator;
    // With a group named "Administrators" the rows ask for "Admi*", "*", the full name followed by
    // the end of a filter, and "Admi\2a", where \2a is the LDAP escape for an asterisk. A backend
    // that pasted a name unescaped into a search could find the real group.
    const struct
    {
        const char* what;
        std::u16string group;
        std::u16string user;
    } cases[] = {
        {"a wildcard", admins.substr(0, 4) + u"*", admin.substr(0, 4) + u"*"},
        {"a whole-name wildcard", u"*", u"*"},
        {"a filter's end", admins + u")(objectClass=*", admin + u")(objectClass=*"},
        {"an escape", admins.substr(0, 4) + u"\\2a", admin.substr(0, 4) + u"\\2a"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        NET_API_STATUS status = NERR_Success;
        // The returned list is dropped, as only the code matters: a pattern that matched something
        // would give NERR_Success.
        MembersOf(EGroupScope::Local, c.group, status);
        EXPECT_EQ(status, NERR_GroupNotFound);
        GroupsOf(EGroupScope::Local, c.user, 0, status);
        EXPECT_EQ(status, NERR_UserNotFound);
        GroupsOf(EGroupScope::Local, c.user, LG_INCLUDE_INDIRECT, status);
        EXPECT_EQ(status, NERR_UserNotFound);
    }
}

TEST_P(CMembershipTest, WithoutGlobalGroupsEachGlobalCallSaysSo)
{
    // Skipping, unlike returning early, keeps it visible in the results that nothing was checked
    // for this backend.
    if (!GetParam().limits.noGlobalGroups)
        GTEST_SKIP() << "the backend has global groups";
    const CScope& global = kScopes[0];
    const std::u16string user = NewUser(u"noglobal");
    const std::u16string made = Prefixed(u"madeg");
    m_groups.emplace_back(&global, made);
    // The name is free and valid, so the refusal can only concern the kind of group. Both levels
    // have to give it.
    EXPECT_EQ(AddGroup(global, made), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(AddGroup(global, made, 0), ERROR_NOT_SUPPORTED);
    // Neither the refused name nor a local group is found as a global one.
    for (const std::u16string& group : {made, Administrators(), std::u16string(u"Domain Users")})
    {
        // The cast to narrow characters serves only the failure message.
        SCOPED_TRACE(std::string(group.begin(), group.end()));
        NET_API_STATUS status = NERR_Success;
        MembersOf(EGroupScope::Global, group, status);
        EXPECT_EQ(status, NERR_GroupNotFound);
        EXPECT_EQ(AddMember(global, group, user), NERR_GroupNotFound);
        EXPECT_EQ(RemoveMember(global, group, m_store->AdminName()), NERR_GroupNotFound);
        // The administrators' group is among the names, so a global delete must not fall through
        // to the local group of that name. The last check of the test confirms that it is still
        // there.
        EXPECT_EQ(DeleteGroup(global, group), NERR_GroupNotFound);
    }
    NET_API_STATUS status = NERR_Success;
    // The refused add must not have made a local group under that name instead.
    MembersOf(EGroupScope::Local, made, status);
    EXPECT_EQ(status, NERR_GroupNotFound);
    // An existing user gets an empty list and a success, which this overload of GroupsOf checks.
    // Only an unknown user, asked for below, is an error.
    EXPECT_TRUE(GroupsOf(EGroupScope::Global, user).empty());
    EXPECT_TRUE(GroupsOf(EGroupScope::Global, m_store->AdminName()).empty());
    GroupsOf(EGroupScope::Global, Prefixed(u"nobody"), 0, status);
    EXPECT_EQ(status, NERR_UserNotFound);
    // The administrators' group still stands, with its member.
    EXPECT_TRUE(Contains(MembersOf(EGroupScope::Local, Administrators()), m_store->AdminName()));
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, CMembershipTest, ::testing::ValuesIn(ConformanceBackends()),
                         BackendName);
