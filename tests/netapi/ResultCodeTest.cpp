// The result codes of the account API, one table per kind of refusal.
#include "tests/netapi/AccountApiTest.h"

#include <functional>
#include <unistd.h>

namespace
{
using CResultCodeTest = CAccountApiTest;

// Checks which status the account calls return when they refuse, next to similar calls that must
// succeed. Most tests fill a table of labelled calls with expected codes and hand it to
// ExpectCodes; small wrappers supply the buffers and records that a level needs. The fixture's
// identity is the caller until a test drops it or puts another one over it. Accounts added by a
// test stay in its store, so the order of setup, identity change and table rows matters. The suite
// runs once per backend, whose parameters supply the built-in names and limits.
struct CCodeCase
{
    const char* what;
    // Runs only when ExpectCodes gets to the row, not while the table is built, so rows that
    // capture by reference need the test's locals alive until then.
    std::function<NET_API_STATUS()> call;
    NET_API_STATUS expected;
};

// Runs the rows from top to bottom, and later rows may depend on what earlier ones changed.
// EXPECT_EQ lets the table go on after a mismatch, with the label telling which row failed.
void ExpectCodes(const std::vector<CCodeCase>& cases)
{
    for (const CCodeCase& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
}

NET_API_STATUS GetLevel(LPCWSTR server, LPCWSTR name, DWORD level)
{
    CApiBuffer buffer;
    NET_API_STATUS status = NetUserGetInfo(server, name, level, buffer.Out());
    // A refused call hands out no buffer.
    if (status != NERR_Success)
    {
        EXPECT_EQ(buffer.Get(), nullptr);
    }
    return status;
}

NET_API_STATUS EnumLevel(LPCWSTR server, DWORD level)
{
    CApiBuffer buffer;
    DWORD read = 0, total = 0, resume = 0;
    return NetUserEnum(server, level, 0, buffer.Out(), MAX_PREFERRED_LENGTH, &read, &total,
                       &resume);
}

NET_API_STATUS GroupEnumLevel(LPCWSTR server, DWORD level, bool local)
{
    CApiBuffer buffer;
    DWORD read = 0, total = 0;
    DWORD_PTR resume = 0;
    return local ? NetLocalGroupEnum(server, level, buffer.Out(), MAX_PREFERRED_LENGTH, &read,
                                     &total, &resume)
                 : NetGroupEnum(server, level, buffer.Out(), MAX_PREFERRED_LENGTH, &read, &total,
                                &resume);
}

// Level 1003 reads a record with nothing but a password pointer, so it gets its own. The others
// get a zeroed USER_INFO_3, whose leading fields are laid out like USER_INFO_1, so password and
// flags sit where level 1 looks for them. The account is chosen by the name argument; the record's
// own name stays null.
NET_API_STATUS SetLevel(LPCWSTR server, LPCWSTR name, DWORD level)
{
    std::u16string password = u"a-long-password";
    if (level == 1003)
    {
        USER_INFO_1003 change{password.data()};
        return NetUserSetInfo(server, name, level, reinterpret_cast<LPBYTE>(&change), nullptr);
    }
    USER_INFO_3 record{}; // big enough for the records of the other levels
    record.usri3_password = password.data();
    record.usri3_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
    return NetUserSetInfo(server, name, level, reinterpret_cast<LPBYTE>(&record), nullptr);
}

// The record carries a name and flags but no password, which is enough for the callers here: they
// expect a refusal by level, server or identity.
NET_API_STATUS AddLevel(LPCWSTR server, const std::u16string& name, DWORD level)
{
    std::u16string copy = name;
    USER_INFO_3 record{};
    record.usri3_name = copy.data();
    record.usri3_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
    return NetUserAdd(server, level, reinterpret_cast<LPBYTE>(&record), nullptr);
}

std::u16string LocalHostName()
{
    char name[256] = {};
    // Passing one byte less than the array keeps its last zero in place, so the length below stops
    // inside the array even when the name is cut short.
    gethostname(name, sizeof name - 1);
    return std::u16string(name, name + std::char_traits<char>::length(name));
}

// User and group names share one name space, but the code tells which kind is in the way:
// NERR_UserExists or NERR_GroupExists. A change of case does not make a name new.
TEST_P(CResultCodeTest, NamesAlreadyTakenByAUserOrAGroup)
{
    const CBuiltInNames& builtIn = GetParam().limits.builtInAccounts;
    ASSERT_EQ(AddUser(u"taken"), NERR_Success);
    std::vector<CCodeCase> cases = {
        {"same name", [&] { return AddUser(u"taken"); }, NERR_UserExists},
        {"other case", [&] { return AddUser(u"TAKEN"); }, NERR_UserExists},
        {"built-in user", [&] { return AddUser(InCapitals(builtIn.administrator)); },
         NERR_UserExists},
        {"local group", [&] { return AddUser(builtIn.localGroups.front()); }, NERR_GroupExists},
        {"local group, other case", [&] { return AddUser(InCapitals(builtIn.localGroups.back())); },
         NERR_GroupExists},
    };
    // Index 1 needs two global groups; a store with fewer skips the row.
    if (builtIn.globalGroups.size() > 1)
        cases.push_back(
            {"global group", [&] { return AddUser(builtIn.globalGroups[1]); }, NERR_GroupExists});
    ExpectCodes(cases);
}

// Adds the names to one store, so the accepted ones must differ from each other, or a later one
// would return NERR_UserExists. The length limit is tried on both sides: 20 units pass, 21 do not.
TEST_P(CResultCodeTest, UserNamesFollowTheNtRules)
{
    struct CNameCase
    {
        std::u16string name;
        NET_API_STATUS expected;
    };
    // The machine's rules refuse more than the NT ones do.
    const NET_API_STATUS machineRefuses =
        GetParam().limits.systemNames ? NERR_BadUsername : NERR_Success;
    const CNameCase names[] = {
        {u"", NERR_BadUsername},
        {std::u16string(21, u'a'), NERR_BadUsername},
        {std::u16string(20, u'b'), NERR_Success},
        {u"...", NERR_BadUsername},
        {u". .", NERR_BadUsername},
        {u"   ", NERR_BadUsername},
        {u"a.b c", machineRefuses},
        {u"-lead", machineRefuses},
        {u"12345", machineRefuses},
        {u"has_under-score.9", NERR_Success},
        // A blank at either end would look like the name without it.
        {u"Administrator ", NERR_BadUsername},
        {u" Administrator", NERR_BadUsername},
        {u"bob\u00a0", NERR_BadUsername},
        {u"\u200bbob", NERR_BadUsername},
        {u"bob\u3000", NERR_BadUsername},
        {u"Administrator\u00ad", NERR_BadUsername},
        {u"\u00adAdministrator", NERR_BadUsername},
        // Controls and the marks that reorder shown text, anywhere.
        {u"Admin\u0081istrator", NERR_BadUsername},
        {u"rot\u202eartsinimdA", NERR_BadUsername},
        {u"ad\u2066min", NERR_BadUsername},
        {u"ad\u200fmin", NERR_BadUsername},
        {u"tab\there", NERR_BadUsername},
        {u"del\x7f", NERR_BadUsername},
        {u"\u00e9l\u00e8ve", machineRefuses},
        {u"q\"uote", NERR_BadUsername},
        {u"sl/ash", NERR_BadUsername},
        {u"back\\slash", NERR_BadUsername},
        {u"br[ack", NERR_BadUsername},
        {u"br]ack", NERR_BadUsername},
        {u"co:lon", NERR_BadUsername},
        {u"semi;colon", NERR_BadUsername},
        {u"pi|pe", NERR_BadUsername},
        {u"equ=al", NERR_BadUsername},
        {u"com,ma", NERR_BadUsername},
        {u"pl+us", NERR_BadUsername},
        {u"st*ar", NERR_BadUsername},
        {u"ques?tion", NERR_BadUsername},
        {u"le<ss", NERR_BadUsername},
        {u"gre>ater", NERR_BadUsername},
    };
    for (const CNameCase& c : names)
        EXPECT_EQ(AddUser(c.name), c.expected) << std::string(c.name.begin(), c.name.end());
}

// For a delete, an empty name counts as an unknown account, whereas a null name is a missing
// argument (see MissingArguments).
TEST_P(CResultCodeTest, MissingUsers)
{
    ExpectCodes({
        {"get", [] { return GetLevel(nullptr, u"nobody", 3); }, NERR_UserNotFound},
        {"set", [] { return SetLevel(nullptr, u"nobody", 3); }, NERR_UserNotFound},
        {"set password", [] { return SetLevel(nullptr, u"nobody", 1003); }, NERR_UserNotFound},
        {"delete", [] { return NetUserDel(nullptr, u"nobody"); }, NERR_UserNotFound},
        {"delete empty name", [] { return NetUserDel(nullptr, u""); }, NERR_UserNotFound},
    });
}

// A level can suit one call and not another: 1003 sets a password but cannot be read, and 10 can
// be listed but neither set nor added. A backend may have no guest account, so the level must be
// refused whether or not the name exists.
TEST_P(CResultCodeTest, UnsupportedLevels)
{
    ExpectCodes({
        {"enum 2", [] { return EnumLevel(nullptr, 2); }, ERROR_INVALID_LEVEL},
        {"enum 11", [] { return EnumLevel(nullptr, 11); }, ERROR_INVALID_LEVEL},
        {"get 2", [] { return GetLevel(nullptr, u"Administrator", 2); }, ERROR_INVALID_LEVEL},
        {"get 1003", [] { return GetLevel(nullptr, u"Administrator", 1003); }, ERROR_INVALID_LEVEL},
        {"set 0", [] { return SetLevel(nullptr, u"Guest", 0); }, ERROR_INVALID_LEVEL},
        {"set 2", [] { return SetLevel(nullptr, u"Guest", 2); }, ERROR_INVALID_LEVEL},
        {"set 10", [] { return SetLevel(nullptr, u"Guest", 10); }, ERROR_INVALID_LEVEL},
        {"add 0", [] { return AddLevel(nullptr, u"newuser", 0); }, ERROR_INVALID_LEVEL},
        {"add 2", [] { return AddLevel(nullptr, u"newuser", 2); }, ERROR_INVALID_LEVEL},
        {"add 10", [] { return AddLevel(nullptr, u"newuser", 10); }, ERROR_INVALID_LEVEL},
        {"groups 2", [] { return GroupEnumLevel(nullptr, 2, false); }, ERROR_INVALID_LEVEL},
        {"local groups 2", [] { return GroupEnumLevel(nullptr, 2, true); }, ERROR_INVALID_LEVEL},
    });
}

// An empty server name and the host's own, bare, after two backslashes or in capitals, mean this
// computer; another name gives NERR_InvalidComputer for reads and writes alike.
TEST_P(CResultCodeTest, ServerNames)
{
    const std::u16string admin = GetParam().limits.builtInAccounts.administrator;
    const std::u16string host = LocalHostName();
    const std::u16string unc = u"\\\\" + host;
    std::u16string upper = host;
    // Only ASCII letters change: 'a' is 0x61, and 0x61 - 0x20 gives 0x41, 'A'. Digits and hyphens
    // stay as they are.
    for (char16_t& unit : upper)
        unit = unit >= u'a' && unit <= u'z' ? unit - 0x20 : unit;
    const char16_t* other = u"\\\\some-other-computer";
    ExpectCodes({
        {"empty", [&] { return GetLevel(u"", admin.c_str(), 0); }, NERR_Success},
        {"host", [&] { return GetLevel(host.c_str(), admin.c_str(), 0); }, NERR_Success},
        {"unc host", [&] { return GetLevel(unc.c_str(), admin.c_str(), 0); }, NERR_Success},
        {"host in capitals", [&] { return GetLevel(upper.c_str(), admin.c_str(), 0); },
         NERR_Success},
        {"get", [&] { return GetLevel(other, admin.c_str(), 0); }, NERR_InvalidComputer},
        {"enum", [&] { return EnumLevel(other, 0); }, NERR_InvalidComputer},
        {"set", [&] { return SetLevel(other, u"Guest", 3); }, NERR_InvalidComputer},
        {"add", [&] { return AddLevel(other, u"newuser", 1); }, NERR_InvalidComputer},
        {"delete", [&] { return NetUserDel(other, u"Guest"); }, NERR_InvalidComputer},
        {"groups", [&] { return GroupEnumLevel(other, 1, false); }, NERR_InvalidComputer},
        {"local groups", [&] { return GroupEnumLevel(other, 1, true); }, NERR_InvalidComputer},
    });
}

// An ordinary account may read others' records, but its writes are refused, even to its own.
// Deleting an unknown name also gives ERROR_ACCESS_DENIED, so a caller without the right does not
// get NERR_UserNotFound there.
TEST_P(CResultCodeTest, OrdinaryAccountsReadButDoNotWrite)
{
    // Added before the identity changes below, so that the refusals come from the caller's rights
    // and not from a missing name.
    ASSERT_EQ(AddUser(u"victim"), NERR_Success);
    AccountTokenPtr plain = PlainUserToken(u"plain");
    ASSERT_TRUE(plain);
    CImpersonationScope scope(plain);
    ExpectCodes({
        {"enum", [] { return EnumLevel(nullptr, 10); }, NERR_Success},
        {"get", [] { return GetLevel(nullptr, u"victim", 3); }, NERR_Success},
        {"groups", [] { return GroupEnumLevel(nullptr, 1, false); }, NERR_Success},
        {"local groups", [] { return GroupEnumLevel(nullptr, 1, true); }, NERR_Success},
        {"add", [] { return AddLevel(nullptr, u"newuser", 3); }, ERROR_ACCESS_DENIED},
        {"set", [] { return SetLevel(nullptr, u"victim", 3); }, ERROR_ACCESS_DENIED},
        {"set own", [] { return SetLevel(nullptr, u"plain", 1); }, ERROR_ACCESS_DENIED},
        {"set password", [] { return SetLevel(nullptr, u"victim", 1003); }, ERROR_ACCESS_DENIED},
        {"delete", [] { return NetUserDel(nullptr, u"victim"); }, ERROR_ACCESS_DENIED},
        {"delete missing", [] { return NetUserDel(nullptr, u"nobody"); }, ERROR_ACCESS_DENIED},
    });
}

TEST_P(CResultCodeTest, CallsWithoutAnIdentityAreRefused)
{
    m_scope.reset();
    // Shows that no outer identity is left once the fixture's scope ends; otherwise the rows would
    // test that one instead.
    ASSERT_EQ(CurrentAccountToken(), nullptr);
    ExpectCodes({
        {"enum", [] { return EnumLevel(nullptr, 0); }, ERROR_ACCESS_DENIED},
        {"get", [] { return GetLevel(nullptr, u"Administrator", 0); }, ERROR_ACCESS_DENIED},
        {"set", [] { return SetLevel(nullptr, u"Guest", 3); }, ERROR_ACCESS_DENIED},
        {"add", [] { return AddLevel(nullptr, u"newuser", 1); }, ERROR_ACCESS_DENIED},
        {"delete", [] { return NetUserDel(nullptr, u"Guest"); }, ERROR_ACCESS_DENIED},
        {"groups", [] { return GroupEnumLevel(nullptr, 1, false); }, ERROR_ACCESS_DENIED},
        {"local groups", [] { return GroupEnumLevel(nullptr, 1, true); }, ERROR_ACCESS_DENIED},
    });
}

TEST_P(CResultCodeTest, BuiltInAccountsCannotBeDeleted)
{
    const CBuiltInNames& builtIn = GetParam().limits.builtInAccounts;
    std::vector<CCodeCase> cases = {
        {"Administrator", [&] { return NetUserDel(nullptr, builtIn.administrator.c_str()); },
         ERROR_SPECIAL_ACCOUNT},
    };
    // A store without a guest account leaves its name empty, and then there is nothing to try. The
    // capitals show that the protection does not depend on case.
    if (!builtIn.guest.empty())
        cases.push_back({"Guest",
                         [&] { return NetUserDel(nullptr, InCapitals(builtIn.guest).c_str()); },
                         ERROR_SPECIAL_ACCOUNT});
    ExpectCodes(cases);
}

// Walks one store through a fixed sequence: the lone administrator cannot be made unusable; with a
// second one it can; then the second is the last and protected in turn, until the first is usable
// again. The steps build on each other, so their order must stay.
TEST_P(CResultCodeTest, TheLastEnabledAdministratorStays)
{
    const std::u16string admin = m_store->AdminName();
    // The built-in administrator stops being usable by being disabled, or,
    // where it is never disabled, by having to change its password.
    const bool staysEnabled = GetParam().limits.builtInAdministratorStaysEnabled;
    // Reads the level 3 record and writes it back with one field changed, so the other settings go
    // back as read. 1 demands a new password, 0 lifts the demand. The record's strings lie in
    // buffer, which must live until the write returns.
    auto mustChange = [&admin](DWORD expired)
    {
        CApiBuffer buffer;
        std::optional<USER_INFO_3> user = ReadUser3(admin, buffer);
        if (!user)
            return NERR_UserNotFound;
        user->usri3_password_expired = expired;
        return NetUserSetInfo(nullptr, admin.c_str(), 3, reinterpret_cast<LPBYTE>(&*user), nullptr);
    };
    auto makeUnusable = [&]
    { return staysEnabled ? mustChange(1) : WriteFlags(admin, UF_SCRIPT | UF_ACCOUNTDISABLE); };
    auto makeUsable = [&] { return staysEnabled ? mustChange(0) : WriteFlags(admin, UF_SCRIPT); };
    if (staysEnabled)
    {
        EXPECT_EQ(WriteFlags(admin, UF_SCRIPT | UF_ACCOUNTDISABLE), ERROR_SPECIAL_ACCOUNT);
    }
    EXPECT_EQ(makeUnusable(), NERR_LastAdmin);

    ASSERT_EQ(AddUser(u"second", GoodPassword().c_str(), USER_PRIV_ADMIN), NERR_Success);
    AccountTokenPtr second;
    ASSERT_EQ(LogonAccount(u"second", GoodPassword(), second), NERR_Success);
    EXPECT_TRUE(second->IsAdministrator());
    // The second administrator takes over as caller, since the first is about to become unusable.
    CImpersonationScope scope(second);
    if (staysEnabled)
    {
        EXPECT_EQ(WriteFlags(admin, UF_SCRIPT | UF_ACCOUNTDISABLE), ERROR_SPECIAL_ACCOUNT);
    }
    // The same call returned NERR_LastAdmin above; the second administrator makes the difference.
    // An ASSERT, since the rows below need it done.
    ASSERT_EQ(makeUnusable(), NERR_Success);
    // The first two rows must fail while second is the only usable administrator. Once the first
    // is usable again, second may be deleted, here by a caller acting as that very account.
    ExpectCodes({
        {"disable the last one",
         [this] { return WriteFlags(u"second", UF_SCRIPT | UF_ACCOUNTDISABLE); }, NERR_LastAdmin},
        {"delete the last one", [] { return NetUserDel(nullptr, u"second"); }, NERR_LastAdmin},
        {"enable again", makeUsable, NERR_Success},
        {"now it may go", [] { return NetUserDel(nullptr, u"second"); }, NERR_Success},
    });
}

TEST_P(CResultCodeTest, ShortPasswords)
{
    // One unit below the minimum and exactly at it: for a minimum of 8, that is 7 and 8. The
    // subtraction needs a minimum of at least 1.
    const std::u16string shortPassword(m_store->MinPasswordLength() - 1, u'x');
    const std::u16string longEnough(m_store->MinPasswordLength(), u'x');
    ASSERT_EQ(AddUser(u"pw"), NERR_Success);
    ExpectCodes({
        {"add", [&] { return AddUser(u"pw2", shortPassword.c_str()); }, NERR_PasswordTooShort},
        {"level 1003", [&] { return SetPassword(u"pw", shortPassword); }, NERR_PasswordTooShort},
        {"empty", [&] { return SetPassword(u"pw", u""); }, NERR_PasswordTooShort},
        {"level 1",
         [&]
         {
             CApiBuffer buffer;
             NetUserGetInfo(nullptr, u"pw", 1, buffer.Out());
             // A copy of the record whose strings still lie in buffer, so the buffer has to
             // outlive the NetUserSetInfo call. Only the password pointer is replaced.
             USER_INFO_1 user = *buffer.As<USER_INFO_1>();
             std::u16string copy = shortPassword;
             user.usri1_password = copy.data();
             return NetUserSetInfo(nullptr, u"pw", 1, reinterpret_cast<LPBYTE>(&user), nullptr);
         },
         NERR_PasswordTooShort},
        {"minimum length", [&] { return SetPassword(u"pw", longEnough); }, NERR_Success},
    });
    // The refused add left nothing behind.
    EXPECT_EQ(GetLevel(nullptr, u"pw2", 0), NERR_UserNotFound);
}

// Null where a value is required gives ERROR_INVALID_PARAMETER, whether it is an argument or a
// pointer inside the record, such as the name for an add or the password for level 1003.
TEST_P(CResultCodeTest, MissingArguments)
{
    DWORD read = 0, total = 0;
    LPBYTE buffer = nullptr;
    ExpectCodes({
        {"enum buffer",
         [&] { return NetUserEnum(nullptr, 0, 0, nullptr, 100, &read, &total, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"enum count",
         [&] { return NetUserEnum(nullptr, 0, 0, &buffer, 100, nullptr, &total, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"get buffer", [] { return NetUserGetInfo(nullptr, u"Guest", 0, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"get name", [&] { return NetUserGetInfo(nullptr, nullptr, 0, &buffer); },
         ERROR_INVALID_PARAMETER},
        {"set record", [] { return NetUserSetInfo(nullptr, u"Guest", 3, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"set name", [] { return SetLevel(nullptr, nullptr, 3); }, ERROR_INVALID_PARAMETER},
        {"add record", [] { return NetUserAdd(nullptr, 1, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"add without name",
         []
         {
             USER_INFO_1 record{};
             return NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&record), nullptr);
         },
         ERROR_INVALID_PARAMETER},
        {"level 1003 without password",
         []
         {
             USER_INFO_1003 record{nullptr};
             return NetUserSetInfo(nullptr, u"Guest", 1003, reinterpret_cast<LPBYTE>(&record),
                                   nullptr);
         },
         ERROR_INVALID_PARAMETER},
        {"delete name", [] { return NetUserDel(nullptr, nullptr); }, ERROR_INVALID_PARAMETER},
        {"groups buffer",
         [&] { return NetGroupEnum(nullptr, 0, nullptr, 100, &read, &total, nullptr); },
         ERROR_INVALID_PARAMETER},
    });
    // Started as null and shared by several rows, so this shows that none of the refused calls
    // stored a pointer the caller would have to free.
    EXPECT_EQ(buffer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, CResultCodeTest, ::testing::ValuesIn(ConformanceBackends()),
                         BackendName);
} // namespace
