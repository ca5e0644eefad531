// One user from birth to deletion through the account API: add, enumerate
// at each level, read at each level, change, set the password, delete, gone.
#include "tests/netapi/AccountApiTest.h"

#include <algorithm>

namespace
{
using CLifecycleTest = CAccountApiTest;

// The comparison is exact, letter case included, so a name listed in another spelling counts as
// missing.
bool Contains(const std::vector<std::u16string>& names, const std::u16string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// One account carries through the whole test, and each block starts from what the one before
// wrote: the flags and the "must change" mark saved halfway decide what the later logons answer.
// ASSERT guards the steps that later ones build on, EXPECT the single properties.
TEST_P(CLifecycleTest, AddEnumerateGetSetPasswordDeleteGone)
{
    const std::u16string name = u"jsmith";
    std::u16string password = GoodPassword();

    // Add at level 3, the way the create form does, with only name and type.
    USER_INFO_3 add{};
    // The record takes a pointer to writable characters, so it gets a copy and name itself stays
    // const. The copy has to live until NetUserAdd returns.
    std::u16string nameCopy = name;
    add.usri3_name = nameCopy.data();
    add.usri3_flags = UF_NORMAL_ACCOUNT;
    // The fields not set above are zero or null from the braces, the password among them: the
    // account starts without one and gets its first through the level-1 write further down.
    ASSERT_EQ(NetUserAdd(nullptr, 3, reinterpret_cast<LPBYTE>(&add), nullptr), NERR_Success);

    for (DWORD level : {0u, 1u, 3u, 10u})
    {
        SCOPED_TRACE(level);
        EXPECT_TRUE(Contains(EnumerateUserNames(level, MAX_PREFERRED_LENGTH), name));
    }

    // Level 3 as read back: a plain account with nothing else set.
    {
        CApiBuffer buffer;
        // The buffer stands in the same block as the record because the record's strings are only
        // pointers; they are read while the buffer is still alive.
        std::optional<USER_INFO_3> user = ReadUser3(name, buffer);
        ASSERT_TRUE(user);
        EXPECT_EQ(std::u16string(user->usri3_name), name);
        // The account API does not hand out passwords, so the field reads as null. A record that
        // is read and written back therefore leaves the password alone.
        EXPECT_EQ(user->usri3_password, nullptr);
        // A text that was never set must read as an empty string, not as null: building a
        // std::u16string from a null pointer is undefined.
        EXPECT_EQ(std::u16string(user->usri3_full_name), u"");
        EXPECT_EQ(std::u16string(user->usri3_comment), u"");
        // The add did not ask for UF_SCRIPT, yet the flag is expected on reading.
        EXPECT_TRUE(user->usri3_flags & UF_SCRIPT);
        EXPECT_TRUE(user->usri3_flags & UF_NORMAL_ACCOUNT);
        EXPECT_FALSE(user->usri3_flags & (UF_ACCOUNTDISABLE | UF_LOCKOUT));
        // The add left this field at zero; the read has to report the privilege the account really
        // has.
        EXPECT_EQ(user->usri3_priv, USER_PRIV_USER);
        EXPECT_EQ(user->usri3_password_expired, 0u);
    }

    // Save the properties the way the detail page does: read, replace, write.
    const CBackendLimits& limits = GetParam().limits;
    // Each call reads the record afresh, so the fields not replaced here are written back with
    // their current values. The flags word comes from the caller and replaces the old one
    // completely. The result is the code of the write.
    auto saveProperties = [&name](DWORD flags)
    {
        CApiBuffer buffer;
        std::optional<USER_INFO_3> user = ReadUser3(name, buffer);
        // Both returns must have the same type, because the lambda's return type is deduced from
        // them.
        if (!user)
            return NERR_UserNotFound;
        std::u16string fullName = u"John Smith";
        std::u16string comment = u"Accounts <payable>";
        // The two strings are locals of the lambda; the record points into them until
        // NetUserSetInfo has returned.
        user->usri3_full_name = fullName.data();
        user->usri3_comment = comment.data();
        user->usri3_flags = flags;
        // A value other than zero asks for a new password at the next logon.
        user->usri3_password_expired = 1;
        return NetUserSetInfo(nullptr, name.c_str(), 3, reinterpret_cast<LPBYTE>(&*user), nullptr);
    };
    DWORD flags = UF_SCRIPT | UF_PASSWD_CANT_CHANGE | UF_DONT_EXPIRE_PASSWD;
    if (limits.passwordCantChangeReadOnly)
    {
        // Refused whole: nothing of the write takes effect, and the save
        // goes through once it keeps "cannot change" as it was.
        CApiBuffer before;
        std::optional<USER_INFO_3> old = ReadUser3(name, before);
        ASSERT_TRUE(old);
        // Only the "cannot change" bit is kept here, 0x40 or 0. The XOR below flips it, so the
        // write asks for a change whichever way the bit stood: from 0 it asks for 0x40, from 0x40
        // it asks for 0.
        const DWORD kept = old->usri3_flags & UF_PASSWD_CANT_CHANGE;
        ASSERT_EQ(saveProperties((flags & ~UF_PASSWD_CANT_CHANGE) | (kept ^ UF_PASSWD_CANT_CHANGE)),
                  ERROR_NOT_SUPPORTED);
        CApiBuffer after;
        std::optional<USER_INFO_3> user = ReadUser3(name, after);
        ASSERT_TRUE(user);
        // The write carried "John Smith" and a comment. Both texts still being empty shows that
        // the refusal did not save the permitted part.
        EXPECT_EQ(std::u16string(user->usri3_full_name), u"");
        EXPECT_EQ(std::u16string(user->usri3_comment), u"");
        // old is still readable here because the second read went into a buffer of its own.
        EXPECT_EQ(user->usri3_flags, old->usri3_flags);
        EXPECT_EQ(user->usri3_password_expired, old->usri3_password_expired);
        // From here on flags holds what is really written, and the check after the save compares
        // against it. With the bit at 0 before, 0x10041 becomes 0x10001.
        flags = (flags & ~UF_PASSWD_CANT_CHANGE) | kept;
    }
    ASSERT_EQ(saveProperties(flags), NERR_Success);
    {
        CApiBuffer buffer;
        std::optional<USER_INFO_3> user = ReadUser3(name, buffer);
        ASSERT_TRUE(user);
        EXPECT_EQ(std::u16string(user->usri3_full_name), u"John Smith");
        EXPECT_EQ(std::u16string(user->usri3_comment), u"Accounts <payable>");
        // The save sent 1 together with UF_DONT_EXPIRE_PASSWD. Where a password that never expires
        // is never due, that 1 reads back as 0.
        EXPECT_EQ(user->usri3_password_expired, limits.neverExpiringPasswordIsNeverDue ? 0u : 1u);
        EXPECT_EQ(user->usri3_flags & UF_PASSWD_CANT_CHANGE, flags & UF_PASSWD_CANT_CHANGE);
        EXPECT_TRUE(user->usri3_flags & UF_DONT_EXPIRE_PASSWD);
        // The flags word without a type keeps the account a normal one.
        EXPECT_TRUE(user->usri3_flags & UF_NORMAL_ACCOUNT);
    }

    // Level 10 and level 1 show the same account.
    {
        CApiBuffer buffer;
        ASSERT_EQ(NetUserGetInfo(nullptr, name.c_str(), 10, buffer.Out()), NERR_Success);
        // This is a reference into the buffer, valid only as long as the buffer is.
        const USER_INFO_10& user = *buffer.As<USER_INFO_10>();
        EXPECT_EQ(std::u16string(user.usri10_name), name);
        EXPECT_EQ(std::u16string(user.usri10_full_name), u"John Smith");
        EXPECT_EQ(std::u16string(user.usri10_comment), u"Accounts <payable>");
    }
    {
        CApiBuffer buffer;
        ASSERT_EQ(NetUserGetInfo(nullptr, name.c_str(), 1, buffer.Out()), NERR_Success);
        // Here the record is copied, since its password pointer gets replaced. Its other strings
        // still point into the buffer, which must outlive the write below.
        USER_INFO_1 user = *buffer.As<USER_INFO_1>();
        EXPECT_EQ(user.usri1_password, nullptr);
        EXPECT_EQ(std::u16string(user.usri1_comment), u"Accounts <payable>");

        // The password change: the level-1 record as read, password replaced.
        user.usri1_password = password.data();
        // This write must not clear the "must change" mark of the earlier save: on backends that
        // keep the mark, the logon below still expects it.
        ASSERT_EQ(
            NetUserSetInfo(nullptr, name.c_str(), 1, reinterpret_cast<LPBYTE>(&user), nullptr),
            NERR_Success);
    }
    {
        CApiBuffer buffer;
        ASSERT_EQ(NetUserGetInfo(nullptr, name.c_str(), 0, buffer.Out()), NERR_Success);
        EXPECT_EQ(std::u16string(buffer.As<USER_INFO_0>()->usri0_name), name);
    }

    // The account must change its password: the logon says so.
    AccountTokenPtr token;
    // The earlier save set both "never expires" and "must change". The backends differ in which
    // one wins, so this branch brings them to the same state before the common check.
    if (limits.neverExpiringPasswordIsNeverDue)
    {
        // Not while its password never expires; once the password can
        // expire, "must change" holds.
        EXPECT_EQ(LogonAccount(name, password, token), NERR_Success);
        CApiBuffer buffer;
        std::optional<USER_INFO_3> user = ReadUser3(name, buffer);
        ASSERT_TRUE(user);
        user->usri3_flags &= ~UF_DONT_EXPIRE_PASSWD;
        // The mark has to be set again: it was read back as 0 while the password could not expire,
        // and writing the record as read would keep it at 0.
        user->usri3_password_expired = 1;
        ASSERT_EQ(
            NetUserSetInfo(nullptr, name.c_str(), 3, reinterpret_cast<LPBYTE>(&*user), nullptr),
            NERR_Success);
    }
    EXPECT_EQ(LogonAccount(name, password, token), ERROR_PASSWORD_MUST_CHANGE);
    {
        CApiBuffer buffer;
        std::optional<USER_INFO_3> user = ReadUser3(name, buffer);
        ASSERT_TRUE(user);
        // Only the mark is cleared. The password field is null as read, so the same password has
        // to work in the next logon.
        user->usri3_password_expired = 0;
        ASSERT_EQ(
            NetUserSetInfo(nullptr, name.c_str(), 3, reinterpret_cast<LPBYTE>(&*user), nullptr),
            NERR_Success);
    }
    EXPECT_EQ(LogonAccount(name, password, token), NERR_Success);
    // The token is dereferenced below, so a missing one must end the test here.
    ASSERT_TRUE(token);
    EXPECT_EQ(token->UserName(), name);
    EXPECT_FALSE(token->IsAdministrator());

    // Level 1003 replaces the password; the old one stops working.
    std::u16string second = password + u"2";
    ASSERT_EQ(SetPassword(name, second), NERR_Success);
    // The old password is tried first: success with the new one alone would not show that the old
    // one has stopped working.
    EXPECT_EQ(LogonAccount(name, password, token), ERROR_LOGON_FAILURE);
    EXPECT_EQ(LogonAccount(name, second, token), NERR_Success);

    ASSERT_EQ(NetUserDel(nullptr, name.c_str()), NERR_Success);
    CApiBuffer gone;
    EXPECT_EQ(NetUserGetInfo(nullptr, name.c_str(), 3, gone.Out()), NERR_UserNotFound);
    // A failed read must leave the caller's pointer null, so that there is nothing to use or free.
    EXPECT_EQ(gone.Get(), nullptr);
    EXPECT_FALSE(Contains(EnumerateUserNames(0, MAX_PREFERRED_LENGTH), name));
    EXPECT_EQ(NetUserDel(nullptr, name.c_str()), NERR_UserNotFound);
    // A deleted account gives the same code as a wrong password did above, so the logon does not
    // reveal whether a name exists.
    EXPECT_EQ(LogonAccount(name, second, token), ERROR_LOGON_FAILURE);
}

TEST_P(CLifecycleTest, NamesAreFoundInAnyLetterCaseAndKeepTheirSpelling)
{
    // A machine's names have no letters beyond ASCII.
    const bool ascii = GetParam().limits.systemNames;
    // The other spelling starts with a capital E acute. The lookups below use the small letter, so
    // matching has to fold case beyond ASCII as well.
    const std::u16string spelled = ascii ? u"Eric.Dupont" : u"\u00c9ric.Dupont";
    ASSERT_EQ(AddUser(spelled), NERR_Success);
    CApiBuffer buffer;
    ASSERT_EQ(
        NetUserGetInfo(nullptr, ascii ? u"eRIC.dupont" : u"\u00e9RIC.dupont", 0, buffer.Out()),
        NERR_Success);
    // The name asked for was in different case; the answer has to carry the spelling given when
    // the account was made.
    EXPECT_EQ(std::u16string(buffer.As<USER_INFO_0>()->usri0_name), spelled);
    // Names that differ only in case are one name, so the second add is a duplicate.
    EXPECT_EQ(AddUser(ascii ? u"eric.dupont" : u"\u00e9ric.dupont"), NERR_UserExists);
}

// The first write fills both fields, the second sends null for one and an empty string for the
// other. Both must start filled, or keeping and clearing would look alike.
TEST_P(CLifecycleTest, EmptyStringsClearFieldsAndNullOnesKeepThem)
{
    ASSERT_EQ(AddUser(u"fields"), NERR_Success);
    std::u16string fullName = u"Full Name";
    std::u16string comment = u"Comment";
    {
        CApiBuffer buffer;
        std::optional<USER_INFO_3> user = ReadUser3(u"fields", buffer);
        ASSERT_TRUE(user);
        user->usri3_full_name = fullName.data();
        user->usri3_comment = comment.data();
        ASSERT_EQ(NetUserSetInfo(nullptr, u"fields", 3, reinterpret_cast<LPBYTE>(&*user), nullptr),
                  NERR_Success);
    }
    {
        // Null leaves a field as it is.
        CApiBuffer buffer;
        std::optional<USER_INFO_3> user = ReadUser3(u"fields", buffer);
        ASSERT_TRUE(user);
        user->usri3_full_name = nullptr;
        // The data() of an empty string points at its terminator and is not null, which is the
        // difference this test is about.
        std::u16string empty;
        user->usri3_comment = empty.data();
        ASSERT_EQ(NetUserSetInfo(nullptr, u"fields", 3, reinterpret_cast<LPBYTE>(&*user), nullptr),
                  NERR_Success);
    }
    CApiBuffer buffer;
    std::optional<USER_INFO_3> user = ReadUser3(u"fields", buffer);
    ASSERT_TRUE(user);
    EXPECT_EQ(std::u16string(user->usri3_full_name), fullName);
    EXPECT_EQ(std::u16string(user->usri3_comment), u"");
}

TEST_P(CLifecycleTest, LockoutCannotBeSetByAWriteAndTheTypeIsKept)
{
    ASSERT_EQ(AddUser(u"flags"), NERR_Success);
    // The lockout bit is dropped without an error, while UF_ACCOUNTDISABLE from the same word
    // takes effect. The word names no account type, and the account stays a normal one.
    ASSERT_EQ(WriteFlags(u"flags", UF_SCRIPT | UF_LOCKOUT | UF_ACCOUNTDISABLE), NERR_Success);
    DWORD flags = 0;
    ASSERT_EQ(FlagsOf(u"flags", flags), NERR_Success);
    EXPECT_FALSE(flags & UF_LOCKOUT);
    EXPECT_TRUE(flags & UF_ACCOUNTDISABLE);
    EXPECT_TRUE(flags & UF_NORMAL_ACCOUNT);
    // Leaving the type out keeps it, but naming a different type is refused.
    EXPECT_EQ(WriteFlags(u"flags", UF_SCRIPT | UF_WORKSTATION_TRUST_ACCOUNT),
              ERROR_INVALID_PARAMETER);
}

TEST_P(CLifecycleTest, BuiltInAccountsAndGroupsExist)
{
    const CBuiltInNames& builtIn = GetParam().limits.builtInAccounts;
    CApiBuffer buffer;
    ASSERT_EQ(NetUserGetInfo(nullptr, InCapitals(builtIn.administrator).c_str(), 3, buffer.Out()),
              NERR_Success);
    EXPECT_EQ(buffer.As<USER_INFO_3>()->usri3_priv, USER_PRIV_ADMIN);
    // An empty guest name means that the backend has no such account.
    if (!builtIn.guest.empty())
    {
        ASSERT_EQ(NetUserGetInfo(nullptr, InCapitals(builtIn.guest).c_str(), 3, buffer.Out()),
                  NERR_Success);
        EXPECT_TRUE(buffer.As<USER_INFO_3>()->usri3_flags & UF_ACCOUNTDISABLE);
    }

    // One lambda serves both kinds of group. It copies the names into strings of their own, so the
    // list stays valid after the buffer is gone.
    auto groupNames = [](bool local)
    {
        std::vector<std::u16string> names;
        CApiBuffer groups;
        DWORD read = 0, total = 0;
        DWORD_PTR resume = 0;
        NET_API_STATUS status =
            local ? NetLocalGroupEnum(nullptr, 1, groups.Out(), MAX_PREFERRED_LENGTH, &read, &total,
                                      &resume)
                  : NetGroupEnum(nullptr, 1, groups.Out(), MAX_PREFERRED_LENGTH, &read, &total,
                                 &resume);
        EXPECT_EQ(status, NERR_Success);
        for (DWORD i = 0; i < read; ++i)
        {
            // The cast comes before the index, so that the step from entry to entry follows the
            // size of the right record type.
            LPCWSTR name = local ? groups.As<LOCALGROUP_INFO_1>()[i].lgrpi1_name
                                 : groups.As<GROUP_INFO_1>()[i].grpi1_name;
            LPCWSTR comment = local ? groups.As<LOCALGROUP_INFO_1>()[i].lgrpi1_comment
                                    : groups.As<GROUP_INFO_1>()[i].grpi1_comment;
            // A group without a comment must give an empty string, not null.
            EXPECT_NE(comment, nullptr);
            names.emplace_back(name);
        }
        return names;
    };
    std::vector<std::u16string> local = groupNames(true);
    // Only presence is checked, as a store may hold further groups.
    for (const std::u16string& name : builtIn.localGroups)
        EXPECT_TRUE(Contains(local, name)) << "local";
    std::vector<std::u16string> global = groupNames(false);
    for (const std::u16string& name : builtIn.globalGroups)
        EXPECT_TRUE(Contains(global, name)) << "global";
    // A store without global groups lists none.
    if (builtIn.globalGroups.empty())
    {
        EXPECT_TRUE(global.empty());
    }
}

// Each test above runs once for every backend that ConformanceBackends returns.
INSTANTIATE_TEST_SUITE_P(Backends, CLifecycleTest, ::testing::ValuesIn(ConformanceBackends()),
                         BackendName);
} // namespace
