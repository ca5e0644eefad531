// The machine's local groups behind the account helper, as root inside the
// private mount namespace of private-etc.sh: what the files make a member
// (the group's line, the primary group, root in the administrators' group),
// which groups and members can be written, that several members change
// whole or not at all, and that nothing refused touches the files.
#include "platform/netapi/Backend.h"
#include "platform/netapi/Identity.h"
#include "platform/system/HelperClient.h"
#include "platform/system/ShadowTools.h"
#include "platform/system/SystemFiles.h"
#include "platform/system/SystemHelper.h"
#include "platform/system/SystemValues.h"
#include "tests/host/ServerProcess.h"
#include "tests/system/PrivateEtc.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

// Drives the Net API's user and local-group calls through the account helper as root, then reads
// the account files directly to compare what a call reported with what the files now hold. The
// fixture installs the backend, logs root on and keeps that identity in force, so a test body acts
// as root unless it opens a scope of its own. Tests make their accounts and groups through the
// fixture, snapshot the group files once that setup is done, and compare them again after the
// refused calls. Groups are remembered by name as they are requested, because teardown deletes
// them with the shadow tools and not through the API.
constexpr const char16_t* kPassword = u"group-pass-1";

// Cuts at the first backslash, so "HOST\vg-first" becomes "vg-first"; a name without a backslash
// comes back unchanged. This lets the tests compare members without knowing the domain part the
// API puts in front.
std::u16string WithoutDomain(const std::u16string& text)
{
    const std::size_t slash = text.find(u'\\');
    return slash == std::u16string::npos ? text : text.substr(slash + 1);
}

// Works on its own copy, so the caller keeps the spelling the files use. Only a to z change:
// "vg-team" becomes "VG-TEAM", with the hyphen and any digits left alone.
std::u16string InCapitals(std::u16string text)
{
    for (char16_t& unit : text)
    {
        if (unit >= u'a' && unit <= u'z')
            unit = static_cast<char16_t>(unit - u'a' + u'A');
    }
    return text;
}

// The account files as they are now, to tell that a refusal wrote nothing.
std::string GroupFiles()
{
    // Both files go into one text, so a single comparison covers the two. An unreadable file
    // stands as "?", which differs from any real content of it.
    return ReadWholeFile("/etc/group").value_or("?") + "\n--\n" +
           ReadWholeFile("/etc/gshadow").value_or("?");
}

// The members a group's line names.
std::vector<std::string> NamedMembers(const std::string& group)
{
    CAccountFiles files;
    // A failed read and an unknown group both give the one-element list {"?"}, not an empty one. A
    // test that expects no members therefore fails if the group's line is missing, instead of
    // passing by accident.
    if (!ReadAccountFiles(files))
        return {"?"};
    for (const CGroupEntry& entry : files.groups)
    {
        // Exact, case-sensitive match: callers must pass the name as the file spells it, in UTF-8.
        if (entry.name == group)
            return entry.members;
    }
    return {"?"};
}

// Gives each test the accounts of the start, a helper backend of its own and root's identity. The
// static wrappers turn the Net API's buffers into plain lists of strings, so the tests can compare
// them directly.
class CSystemGroupsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto why = WhyNotInPrivateEtc())
            GTEST_SKIP() << *why;
        // Restores first, so that leftovers of an earlier test cannot make this one's names exist
        // already. The backend goes in before the logon and the calls that depend on it.
        RestoreAccountsAtStart();
        SetAccountBackend(
            MakeHelperClientBackend(std::make_shared<CSystemHelper>(CSystemSettings{})));
        // A failure here leaves SetUp at once and the test body does not run; m_asRoot is then
        // still empty, and resetting it in TearDown does nothing.
        ASSERT_EQ(LogonAccount(u"root", Utf16FromUtf8(RootPassword()), m_root), NERR_Success);
        m_asRoot = std::make_unique<CImpersonationScope>(m_root);
    }

    void TearDown() override
    {
        // Root's identity ends before the backend is taken away. The groups are then deleted with
        // groupdel itself, which needs neither of them.
        m_asRoot.reset();
        SetAccountBackend(nullptr);
        // The result is ignored on purpose of the list: it may hold a group that was never made,
        // because names are recorded before the creation is tried. The "--" ends the options, so a
        // name cannot be read as one.
        for (const std::string& group : m_groups)
            RunShadowTool(EShadowTool::GroupDel, {"--", group});
        RestoreAccountsAtStart();
    }

    // The structure wants pointers to writable text, so name and password are copied into locals
    // that outlive the call. A failure is reported but does not stop the test; the name is
    // returned so that a caller can create and keep it in one line.
    std::u16string NewUser(const std::u16string& name)
    {
        std::u16string nameCopy = name;
        std::u16string password = kPassword;
        USER_INFO_1 info{};
        info.usri1_name = nameCopy.data();
        info.usri1_password = password.data();
        info.usri1_priv = USER_PRIV_USER;
        info.usri1_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
        EXPECT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr), NERR_Success);
        return name;
    }

    std::u16string NewGroup(const std::u16string& name)
    {
        // Recorded before the call, so the group is removed at the end even if the creation
        // reports a failure after it wrote something.
        m_groups.push_back(Utf8FromUtf16(name));
        std::u16string nameCopy = name;
        LOCALGROUP_INFO_0 info{nameCopy.data()};
        EXPECT_EQ(NetLocalGroupAdd(nullptr, 0, reinterpret_cast<LPBYTE>(&info), nullptr),
                  NERR_Success);
        return name;
    }

    // Sends the whole list in one call, which is what the whole-or-nothing tests rely on; a call
    // per member could not show it. The flag picks adding or removing, with the same buffer for
    // both.
    static NET_API_STATUS Change(const std::u16string& group,
                                 const std::vector<std::u16string>& members, bool add)
    {
        std::vector<std::u16string> copies = members;
        std::vector<LOCALGROUP_MEMBERS_INFO_3> infos;
        // The loop variable must be a reference: each entry points into the string held by copies,
        // and a pointer into a per-iteration copy would dangle. The vector copies is not resized
        // afterwards, so the pointers hold until the call returns.
        for (std::u16string& copy : copies)
            infos.push_back({copy.data()});
        auto* buffer = reinterpret_cast<LPBYTE>(infos.data());
        const auto count = static_cast<DWORD>(infos.size());
        return add ? NetLocalGroupAddMembers(nullptr, group.c_str(), 3, buffer, count)
                   : NetLocalGroupDelMembers(nullptr, group.c_str(), 3, buffer, count);
    }

    // Hands the status back instead of checking it, for tests that expect the read to be refused;
    // the list is then empty.
    static std::vector<std::u16string> Members(const std::u16string& group, NET_API_STATUS& status)
    {
        LPBYTE buffer = nullptr;
        DWORD read = 0, total = 0;
        DWORD_PTR resume = 0;
        // MAX_PREFERRED_LENGTH asks for all the members at once, so the resume handle is passed
        // but no second call follows.
        status = NetLocalGroupGetMembers(nullptr, group.c_str(), 3, &buffer, MAX_PREFERRED_LENGTH,
                                         &read, &total, &resume);
        std::vector<std::u16string> names;
        // The status is part of the loop condition so that the buffer is not read after a failure.
        // Names are copied out before the buffer is freed.
        for (DWORD i = 0; status == NERR_Success && i < read; ++i)
            names.push_back(WithoutDomain(
                reinterpret_cast<LOCALGROUP_MEMBERS_INFO_3*>(buffer)[i].lgrmi3_domainandname));
        NetApiBufferFree(buffer);
        return names;
    }

    // For reads that must succeed: a failure is recorded against the test, and the list returned
    // is empty.
    static std::vector<std::u16string> Members(const std::u16string& group)
    {
        NET_API_STATUS status = NERR_Success;
        std::vector<std::u16string> names = Members(group, status);
        EXPECT_EQ(status, NERR_Success);
        return names;
    }

    // The reverse lookup of Members: from the account to its groups, so that a test can check that
    // both directions agree. The names are copied before the buffer is freed.
    static std::vector<std::u16string> GroupsOf(const std::u16string& user)
    {
        LPBYTE buffer = nullptr;
        DWORD read = 0, total = 0;
        EXPECT_EQ(NetUserGetLocalGroups(nullptr, user.c_str(), 0, 0, &buffer, MAX_PREFERRED_LENGTH,
                                        &read, &total),
                  NERR_Success);
        std::vector<std::u16string> names;
        for (DWORD i = 0; i < read; ++i)
            names.push_back(reinterpret_cast<LOCALGROUP_USERS_INFO_0*>(buffer)[i].lgrui0_name);
        NetApiBufferFree(buffer);
        return names;
    }

    // A level-3 write of the account as read, with "must change" set or
    // cleared.
    static NET_API_STATUS SetMustChange(const std::u16string& name, bool mustChange)
    {
        LPBYTE buffer = nullptr;
        NET_API_STATUS status = NetUserGetInfo(nullptr, name.c_str(), 3, &buffer);
        if (status != NERR_Success)
            return status;
        auto* user = reinterpret_cast<USER_INFO_3*>(buffer);
        // The other fields go back as they were read, because the same buffer is written. A
        // nonzero value makes the account change its password at the next logon; zero lifts that.
        user->usri3_password_expired = mustChange ? 1 : 0;
        status = NetUserSetInfo(nullptr, name.c_str(), 3, buffer, nullptr);
        NetApiBufferFree(buffer);
        return status;
    }

    static bool Contains(const std::vector<std::u16string>& names, const std::u16string& name)
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    // Declared before the scope that was built from it, so the scope would be destroyed first even
    // without the reset in TearDown.
    AccountTokenPtr m_root;
    std::unique_ptr<CImpersonationScope> m_asRoot;
    // Kept in UTF-8, the form the shadow tools take as arguments.
    std::vector<std::string> m_groups;
};

TEST_F(CSystemGroupsTest, ThePrimaryGroupAndRootCountAsMembers)
{
    // useradd gives the account a group of its own (USERGROUPS_ENAB), named
    // by its passwd line alone.
    const std::u16string user = NewUser(u"vg-own");
    // Equality, not mere presence: the account is the sole member of its own group, although the
    // group's line names nobody.
    EXPECT_EQ(Members(user), std::vector<std::u16string>{user});
    EXPECT_TRUE(Contains(GroupsOf(user), user));
    EXPECT_TRUE(NamedMembers("vg-own").empty());
    // root administers by its uid: a member of the administrators' group
    // that its line need not name.
    EXPECT_TRUE(Contains(Members(u"sudo"), u"root"));
    // Asked from the account's side too, since the listing of a group and the groups of an account
    // are separate calls.
    EXPECT_TRUE(Contains(GroupsOf(u"root"), u"sudo"));
}

TEST_F(CSystemGroupsTest, WhatTheFilesDoNotLetChangeIsRefusedAndLeftAsItWas)
{
    const std::u16string user = NewUser(u"vg-user");
    const std::u16string group = NewGroup(u"vg-group");
    const std::u16string second = NewUser(u"vg-second");
    // Makes a second administrator, so that the refusal of root's leaving below cannot come from
    // root being the last one.
    ASSERT_EQ(Change(u"sudo", {second}, true), NERR_Success);
    // Taken after the accounts, the group and the new membership are written; from here on the
    // test expects no change.
    const std::string before = GroupFiles();
    // adm is a group of its own; daemon also an account.
    std::u16string existing = u"adm";
    LOCALGROUP_INFO_0 systemName{existing.data()};
    std::u16string capitals = u"ADM";
    LOCALGROUP_INFO_0 systemCapitals{capitals.data()};
    std::u16string account = u"daemon";
    LOCALGROUP_INFO_0 accountName{account.data()};
    // Each row holds a call that runs only in the loop below, not while the table is built. The
    // lambdas capture by reference, so the name buffers above must live until the loop has ended.
    const struct
    {
        const char* what;
        std::function<NET_API_STATUS()> call;
        NET_API_STATUS expected;
    } cases[] = {
        // Groups outside GID_MIN..GID_MAX are neither listed nor written.
        {"a system group's members", [] { return Change(u"adm", {u"vg-user"}, true); },
         NERR_GroupNotFound},
        {"a system group deleted", [] { return NetLocalGroupDel(nullptr, u"adm"); },
         NERR_GroupNotFound},
        {"a system group read",
         []
         {
             NET_API_STATUS status = NERR_Success;
             // Only the status matters here; the returned list is dropped.
             Members(u"adm", status);
             return status;
         },
         NERR_GroupNotFound},
        {"a system group's name",
         [&]
         { return NetLocalGroupAdd(nullptr, 0, reinterpret_cast<LPBYTE>(&systemName), nullptr); },
         NERR_GroupExists},
        {"a system group's name in capitals",
         [&] {
             // Only "adm" exists, so this refusal shows that names are compared without regard to
             // letter case.
             return NetLocalGroupAdd(nullptr, 0, reinterpret_cast<LPBYTE>(&systemCapitals),
                                     nullptr);
         },
         NERR_GroupExists},
        {"a system account's name",
         [&]
         { return NetLocalGroupAdd(nullptr, 0, reinterpret_cast<LPBYTE>(&accountName), nullptr); },
         NERR_UserExists},
        // Nor are system accounts members to be.
        {"a system account as member", [&] { return Change(group, {u"daemon"}, true); },
         ERROR_NO_SUCH_MEMBER},
        {"another domain's account", [&] { return Change(group, {u"ELSEWHERE\\vg-user"}, true); },
         ERROR_NO_SUCH_MEMBER},
        // A primary group is the passwd line's, not the group's.
        {"leaving the own group", [&] { return Change(user, {user}, false); }, ERROR_NOT_SUPPORTED},
        {"joining the own group", [&] { return Change(user, {user}, true); },
         ERROR_MEMBER_IN_ALIAS},
        {"deleting a group that is someone's own",
         [&] { return NetLocalGroupDel(nullptr, user.c_str()); }, ERROR_NOT_SUPPORTED},
        {"the administrators' group deleted", [] { return NetLocalGroupDel(nullptr, u"sudo"); },
         NERR_SpeGroupOp},
        // With another administrator root still cannot leave: it
        // administers by its uid.
        {"root leaving", [] { return Change(u"sudo", {u"root"}, false); }, ERROR_SPECIAL_ACCOUNT},
        {"a name the shadow tools refuse", [] { return Change(u"sudo", {u"-rf"}, true); },
         ERROR_NO_SUCH_MEMBER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // Compared once for all the rows: a single byte written by any of the refused calls would
    // show.
    EXPECT_EQ(GroupFiles(), before);
}

TEST_F(CSystemGroupsTest, SeveralMembersChangeWholeOrNotAtAll)
{
    const std::u16string first = NewUser(u"vg-first");
    const std::u16string second = NewUser(u"vg-second");
    const std::u16string group = NewGroup(u"vg-team");
    const struct
    {
        const char* what;
        std::vector<std::u16string> members;
        NET_API_STATUS expected;
    } refused[] = {
        {"one that does not exist", {first, u"vg-ghost"}, ERROR_NO_SUCH_MEMBER},
        {"one named twice", {first, second, InCapitals(first)}, ERROR_MEMBER_IN_ALIAS},
    };
    for (const auto& c : refused)
    {
        EXPECT_EQ(Change(group, c.members, true), c.expected) << c.what;
        // Checked after each row, so a partial write is reported with the row that caused it.
        EXPECT_TRUE(NamedMembers("vg-team").empty()) << c.what;
    }
    // Names in any letter case reach the files as the files spell them.
    ASSERT_EQ(Change(InCapitals(group), {InCapitals(first), second}, true), NERR_Success);
    // The order counts in this comparison: the line names the members in the order they were
    // passed.
    EXPECT_EQ(NamedMembers("vg-team"), (std::vector<std::string>{"vg-first", "vg-second"}));
    EXPECT_EQ(Members(group), (std::vector<std::u16string>{first, second}));
    EXPECT_TRUE(Contains(GroupsOf(second), group));

    // The valid member again precedes the bad one, now for removal.
    EXPECT_EQ(Change(group, {second, u"vg-ghost"}, false), ERROR_NO_SUCH_MEMBER);
    // The first mention would take vg-second out, so the second finds it no longer a member and
    // the whole call is refused. Both members are still named afterwards.
    EXPECT_EQ(Change(group, {second, second}, false), ERROR_MEMBER_NOT_IN_ALIAS);
    EXPECT_EQ(NamedMembers("vg-team").size(), 2u);
    ASSERT_EQ(Change(group, {first, second}, false), NERR_Success);
    EXPECT_TRUE(NamedMembers("vg-team").empty());
}

TEST_F(CSystemGroupsTest, OnlyAnAdministratorWritesGroupsWhateverItClaims)
{
    const std::u16string plain = NewUser(u"vg-plain");
    const std::u16string group = NewGroup(u"vg-closed");
    const std::string before = GroupFiles();
    // The password is the account's real one; only the administrator flag, the true, is a false
    // claim. The refusals below therefore rest on the claim being disregarded, not on a failed
    // logon.
    const AccountTokenPtr forged =
        std::make_shared<CAccountToken>(plain, CSecret(kPassword), true, 0);
    {
        CImpersonationScope asPlain(forged);
        std::u16string name = u"vg-byplain";
        LOCALGROUP_INFO_0 info{name.data()};
        // Adding itself to sudo would make the account an administrator, so this is tried apart
        // from the ordinary group.
        EXPECT_EQ(Change(u"sudo", {plain}, true), ERROR_ACCESS_DENIED);
        EXPECT_EQ(Change(group, {plain}, true), ERROR_ACCESS_DENIED);
        EXPECT_EQ(NetLocalGroupAdd(nullptr, 0, reinterpret_cast<LPBYTE>(&info), nullptr),
                  ERROR_ACCESS_DENIED);
        EXPECT_EQ(NetLocalGroupDel(nullptr, group.c_str()), ERROR_ACCESS_DENIED);
        // Reading stays open to it.
        EXPECT_TRUE(Contains(Members(u"sudo"), u"root"));
    }
    EXPECT_EQ(GroupFiles(), before);
}

TEST_F(CSystemGroupsTest, TheGroupCommandWritesTheMachinesGroupsAsRoot)
{
    const std::u16string user = NewUser(u"vg-cliuser");
    // The command creates this group, not NewGroup, so it has to be recorded by hand for TearDown.
    m_groups.push_back("vg-cli");
    const struct
    {
        std::vector<std::string> words;
        int status;
        const char* says; // on standard output or error
    } steps[] = {
        {{"group", "add", "vg-cli", "--system"}, 0, "vg-cli is created"},
        {{"group", "add-member", "vg-cli", "vg-cliuser", "--system"}, 0, "is a member"},
        {{"group", "members", "vg-cli", "--system"}, 0, "\\vg-cliuser"},
        {{"group", "add-member", "vg-cli", "vg-ghost", "--system"}, 5, "no user or global group"},
        {{"group", "add-member", "adm", "vg-cliuser", "--system"}, 5, ""},
        // The account that runs the command acts; no other is named.
        {{"group", "members", "vg-cli", "--system", "--user", "vg-cliuser"}, 2, "--user"},
        {{"group", "members", "vg-cli", "--system=yes"}, 2, "takes no value"},
    };
    for (const auto& step : steps)
    {
        const auto run = varnholt::host::test::RunProgram(step.words, 10000);
        SCOPED_TRACE(step.words[1] + " " + step.words[2]);
        EXPECT_EQ(run.status, step.status) << run.err;
        // The streams are joined because successes and refusals may speak on different ones.
        EXPECT_NE((run.out + run.err).find(step.says), std::string::npos) << run.out << run.err;
    }
    // Exactly one member, so the refused vg-ghost left no trace.
    EXPECT_EQ(NamedMembers("vg-cli"), std::vector<std::string>{"vg-cliuser"});
    EXPECT_TRUE(Contains(GroupsOf(user), u"vg-cli"));
    const std::vector<std::string> adm = NamedMembers("adm");
    EXPECT_EQ(std::find(adm.begin(), adm.end(), "vg-cliuser"), adm.end());
}

// With root unable to log on, the other administrator is the last one: it
// cannot leave the administrators' group, and root's own line decides
// nothing for it.
TEST_F(CSystemGroupsTest, TheLastUsableAdministratorOtherThanRootCannotLeave)
{
    const std::u16string second = NewUser(u"vg-admin");
    ASSERT_EQ(Change(u"sudo", {second}, true), NERR_Success);
    AccountTokenPtr asSecond;
    // The token is obtained while all is normal; from here vg-admin acts, because root is about to
    // become unable to log on.
    ASSERT_EQ(LogonAccount(second, kPassword, asSecond), NERR_Success);
    CImpersonationScope scope(asSecond);
    // root must change its password: no longer usable (TearDown sets it
    // back, whatever happens here).
    ASSERT_EQ(SetMustChange(u"root", true), NERR_Success);
    const std::string before = GroupFiles();
    // The group still has two members, root and vg-admin, but only vg-admin can log on; its
    // leaving would take the usable administrators from one to none.
    EXPECT_EQ(Change(u"sudo", {second}, false), NERR_LastAdmin);
    EXPECT_EQ(GroupFiles(), before);
    EXPECT_TRUE(Contains(Members(u"sudo"), second));
    // Once root is usable again, the other may go.
    ASSERT_EQ(SetMustChange(u"root", false), NERR_Success);
    // The same call as before, refused then and accepted now; root's usability is what changed in
    // between. The result is read from the files, not through the API.
    EXPECT_EQ(Change(u"sudo", {second}, false), NERR_Success);
    const std::vector<std::string> named = NamedMembers("sudo");
    EXPECT_EQ(std::find(named.begin(), named.end(), "vg-admin"), named.end());
}

} // namespace
