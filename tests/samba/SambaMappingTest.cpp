// The edge of the Samba backend that needs no controller: result codes,
// flag directions, strings, name rules and the worker protocol's format.
#include "platform/samba/SambaMapping.h"

#include "platform/netapi/NameRules.h"
#include "platform/samba/WorkerProtocol.h"

#include <gtest/gtest.h>

namespace
{
// ACB_* bits as the controller stores them.
constexpr DWORD ACB_DISABLED = 0x1, ACB_PWNOTREQ = 0x4, ACB_NORMAL = 0x10, ACB_PWNOEXP = 0x200,
                ACB_AUTOLOCK = 0x400;
constexpr DWORD UF_PASSWORD_EXPIRED = 0x800000;

// One call of AccountControlFromFlags: the flags a caller writes, those the account has now, and
// the outcome. accountControl counts only when status is NERR_Success; the 0 in a refused row is
// never compared.
struct CFlagCase
{
    const char* what;
    DWORD requested;
    DWORD current;
    NET_API_STATUS status;
    DWORD accountControl;
};

// The lock-out rows together fix one rule: the bit survives only when requested and current both
// have it, giving 0x10 | 0x400 = 0x410; in the other two combinations the result is plain 0x10.
// The "never expires" row gives 0x10 | 0x200 | 0x4 = 0x214. A missing account type is taken from
// current, while a different one is an error.
const CFlagCase kFlagCases[] = {
    {"a level-3 record written back as read stays enabled", UF_SCRIPT | UF_NORMAL_ACCOUNT,
     UF_SCRIPT | UF_NORMAL_ACCOUNT, NERR_Success, ACB_NORMAL},
    {"disabled", UF_SCRIPT | UF_ACCOUNTDISABLE | UF_NORMAL_ACCOUNT, UF_SCRIPT | UF_NORMAL_ACCOUNT,
     NERR_Success, ACB_NORMAL | ACB_DISABLED},
    {"never expires, no password needed",
     UF_NORMAL_ACCOUNT | UF_DONT_EXPIRE_PASSWD | UF_PASSWD_NOTREQD, UF_NORMAL_ACCOUNT, NERR_Success,
     ACB_NORMAL | ACB_PWNOEXP | ACB_PWNOTREQ},
    {"no type keeps the account's", UF_SCRIPT, UF_SCRIPT | UF_NORMAL_ACCOUNT, NERR_Success,
     ACB_NORMAL},
    {"another type is refused", UF_SCRIPT | UF_WORKSTATION_TRUST_ACCOUNT,
     UF_SCRIPT | UF_NORMAL_ACCOUNT, ERROR_INVALID_PARAMETER, 0},
    {"a lock-out is never set", UF_NORMAL_ACCOUNT | UF_LOCKOUT, UF_NORMAL_ACCOUNT, NERR_Success,
     ACB_NORMAL},
    {"a lock-out kept stays", UF_NORMAL_ACCOUNT | UF_LOCKOUT, UF_NORMAL_ACCOUNT | UF_LOCKOUT,
     NERR_Success, ACB_NORMAL | ACB_AUTOLOCK},
    {"a lock-out left out is cleared", UF_NORMAL_ACCOUNT, UF_NORMAL_ACCOUNT | UF_LOCKOUT,
     NERR_Success, ACB_NORMAL},
    {"the read-only expired bit is not written", UF_NORMAL_ACCOUNT | UF_PASSWORD_EXPIRED,
     UF_NORMAL_ACCOUNT | UF_PASSWORD_EXPIRED, NERR_Success, ACB_NORMAL},
    {"cannot-change kept as it is", UF_NORMAL_ACCOUNT | UF_PASSWD_CANT_CHANGE,
     UF_NORMAL_ACCOUNT | UF_PASSWD_CANT_CHANGE, NERR_Success, ACB_NORMAL},
    {"cannot-change changed has no account-control bit", UF_NORMAL_ACCOUNT | UF_PASSWD_CANT_CHANGE,
     UF_NORMAL_ACCOUNT, NERR_Success, ACB_NORMAL},
    {"cannot-change cleared has none either", UF_NORMAL_ACCOUNT,
     UF_NORMAL_ACCOUNT | UF_PASSWD_CANT_CHANGE, NERR_Success, ACB_NORMAL},
};

TEST(SambaFlags, UfFlagsBecomeAccountControlBits)
{
    for (const CFlagCase& c : kFlagCases)
    {
        SCOPED_TRACE(c.what);
        // A start value that no row expects, so a success that forgets to write the result is
        // caught.
        DWORD accountControl = 0xDEAD;
        ASSERT_EQ(AccountControlFromFlags(c.requested, c.current, accountControl), c.status);
        if (c.status == NERR_Success)
        {
            EXPECT_EQ(accountControl, c.accountControl);
        }
    }
}

// Several codes may share one result, as 1332 and 1317 both mean an unknown user, so the original
// code cannot be recovered from the mapped one.
TEST(SambaCodes, LibnetapiCodesBecomeNtCodes)
{
    const std::pair<NET_API_STATUS, NET_API_STATUS> cases[] = {
        {0, NERR_Success},
        {5, ERROR_ACCESS_DENIED},
        {1332, NERR_UserNotFound},
        {1317, NERR_UserNotFound},
        {1325, NERR_PasswordTooShort},
        {1358, NERR_BadUsername},
        {87, ERROR_INVALID_PARAMETER},
        {50, ERROR_INVALID_LEVEL},
        {124, ERROR_INVALID_LEVEL},
        {1003, ERROR_ACCESS_DENIED},
        {NERR_InternalError, NERR_InternalError},
        {64, NERR_InternalError},   // the connection went away
        {2152, NERR_InternalError}, // and the context stays broken
    };
    for (const auto& [samba, nt] : cases)
        EXPECT_EQ(MapSambaStatus(samba), nt) << samba;
    // IsControllerAnswer has to see the code before it is mapped: 5 and 1003 both become
    // ERROR_ACCESS_DENIED, yet only 5 counts as an answer.
    for (NET_API_STATUS kept : {0u, 5u, 87u, 1316u, 1317u, 1325u, 1332u, 1358u, 50u, 124u})
        EXPECT_TRUE(IsControllerAnswer(kept)) << kept;
    for (NET_API_STATUS replaced : {1003u, 64u, 2152u, 2140u})
        EXPECT_FALSE(IsControllerAnswer(replaced)) << replaced;
}

TEST(SambaStrings, Utf8RoundTripsAndRepairsBrokenInput)
{
    // The last text holds a character beyond U+FFFF, which is two units in UTF-16 and four bytes
    // in UTF-8, so surrogate pairs are covered in both directions.
    for (std::u16string text :
         {std::u16string(u""), std::u16string(u"plain"), std::u16string(u"\u00c9ric \u00fc\u00df"),
          std::u16string(u"\u20ac \U0001F600")})
        EXPECT_EQ(WideFromUtf8(Utf8FromWide(text)), text);
    EXPECT_EQ(Utf8FromWide(u"\u00e9"), "\xc3\xa9");
    // The literal is split because a hex escape takes every hex digit that follows: "\xffb" would
    // be read as one escape, not as a byte and a 'b'.
    EXPECT_EQ(WideFromUtf8("a\xff"
                           "b"),
              u"a\ufffdb");
    EXPECT_EQ(WideFromUtf8("\xc3"), u"\ufffd");
    // Malformed input at every place a sequence can break: each bad byte or
    // cut sequence is one replacement character, never more units than bytes.
    const struct
    {
        std::string_view utf8;
        std::u16string_view wide;
    } malformed[] = {
        {"\x80\x80\x80", u"\ufffd\ufffd\ufffd"},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", u"\U0001F600\U0001F600"},
        {"x\xf0\x9f\x98", u"x\ufffd\ufffd\ufffd"},
        {"\xe2\x82x", u"\ufffdx"},
        {"\xed\xa0\x80", u"\ufffd"},
        {"\xf8\x88\x80\x80\x80", u"\ufffd\ufffd\ufffd\ufffd\ufffd"},
    };
    // The rows fix how many replacements a broken sequence gives: E2 82 before 'x' gives one for
    // both bytes, but F0 9F 98 at the end gives three, one for each byte. ED A0 80, a surrogate
    // coded in UTF-8, gives one.
    for (const auto& c : malformed)
        EXPECT_EQ(WideFromUtf8(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(Utf8FromWide(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

TEST(SambaNames, NewAccountNamesFollowTheNtRules)
{
    // The longest name here has exactly 20 characters and the last refused one 21, which pins the
    // limit from both sides. A dot within a name is allowed; names of nothing but dots and blanks
    // are not.
    for (const char16_t* good : {u"a", u"j.smith", u"\u00c9ric", u"exactly-twenty-chars"})
        EXPECT_TRUE(IsValidAccountName(good)) << Utf8FromWide(good);
    for (const char16_t* bad :
         {u"", u"...", u". .", u"a/b", u"a*b", u"a<b", u"tab\there", u"twenty-one-characters"})
        EXPECT_FALSE(IsValidAccountName(bad)) << Utf8FromWide(bad);
    // The key folds case beyond ASCII too, so two spellings that differ only in the case of an
    // accented letter get the same key.
    EXPECT_EQ(AccountNameKey(u"\u00c9ric.DUPONT"), u"\u00e9ric.dupont");
}

TEST(WorkerProtocol, RecordsRoundTripAndShortPayloadsFail)
{
    CWireUser user;
    user.name = "jsmith";
    user.fullName = "John Smith";
    user.flags = 0x201;
    user.userId = 1105;
    // 21 bytes are 168 bits, one for each hour of a week. Bytes of 0xff also show that the string
    // travels as raw data.
    user.logonHours = std::string(21, '\xff');
    CWireUserChanges changes;
    // Set but empty, while fullName stays unset: the format must keep "make it empty" apart from
    // "leave it alone", and the reads below check both.
    changes.comment = "";
    changes.flags = 0x10;
    CWireWriter out;
    WriteUser(out, user);
    WriteUserChanges(out, changes);

    CWireReader in(out.Bytes());
    CWireUser readUser;
    CWireUserChanges readChanges;
    // The fields carry no search by name here: records are read back in the order they were
    // written, and AtEnd then shows that nothing is left over.
    ASSERT_TRUE(ReadUser(in, readUser));
    ASSERT_TRUE(ReadUserChanges(in, readChanges));
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(readUser.name, "jsmith");
    EXPECT_EQ(readUser.fullName, "John Smith");
    EXPECT_EQ(readUser.userId, 1105u);
    EXPECT_EQ(readUser.logonHours.size(), 21u);
    EXPECT_EQ(readChanges.comment, std::optional<std::string>(""));
    EXPECT_FALSE(readChanges.fullName);
    EXPECT_EQ(readChanges.flags, std::optional<std::uint32_t>(0x10));

    // Every cut is shorter than the full payload, so at least one record is incomplete. Once the
    // cut falls in the second record the first may read well, hence the test that not both
    // succeed.
    for (std::size_t cut = 0; cut < out.Bytes().size(); cut += 7)
    {
        CWireReader shortIn(std::string_view(out.Bytes()).substr(0, cut));
        CWireUser partial;
        CWireUserChanges partialChanges;
        EXPECT_FALSE(ReadUser(shortIn, partial) && ReadUserChanges(shortIn, partialChanges)) << cut;
    }
}
} // namespace
