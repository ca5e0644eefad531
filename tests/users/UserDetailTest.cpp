// The detail page of one account ("UserDetail").
#include "platform/netapi/Identity.h"
#include "tests/support/ScriptedBackend.h"
#include "tests/support/TestAccountStore.h"
#include "tests/users/ListAndDetailPages.h"
#include "tests/users/TestAccounts.h"
#include "tests/users/UserPages.h"
#include "users/UserDetailPage.h"

#include <gtest/gtest.h>

namespace
{
// Tests the detail page first as a bare body, built by CUserDetailPage from fields set by hand,
// and then through whole UserDetail requests against an embedded store. The expected values travel
// in a CDetailValues, already escaped, and DetailBody or DetailPage puts the markup around them. A
// read that fails ends in one and the same popup with kReadError, whether the account does not
// exist, the caller has no identity or the backend refuses.
const std::string kReadError = "<BR>An error has occured getting user detail.<BR><BR>";

TEST(UserDetailBody, EachOptionAloneAndAllTogether)
{
    struct Case
    {
        const char* Label;
        std::int32_t MustChange, CannotChange, NeverExpires, Disabled, LockedOut;
    } cases[] = {
        {"none", 0, 0, 0, 0, 0},          {"must change", 1, 0, 0, 0, 0},
        {"cannot change", 0, 1, 0, 0, 0}, {"never expires", 0, 0, 1, 0, 0},
        {"disabled", 0, 0, 0, 1, 0},      {"locked out", 0, 0, 0, 0, 1},
        {"all", 1, 1, 1, 1, 1},
    };
    for (const Case& c : cases)
    {
        // A new page for each case, so that no option set by an earlier one can linger.
        CUserDetailPage page;
        page.userName = "jsmith";
        page.fullName = "John Smith";
        page.comment = "Accounts";
        page.mustChangePassword = c.MustChange;
        page.cannotChangePassword = c.CannotChange;
        page.passwordNeverExpires = c.NeverExpires;
        page.accountDisabled = c.Disabled;
        page.accountLockedOut = c.LockedOut;
        CDetailValues expected("jsmith", "John Smith", "Accounts");
        // The page keeps its options as 32-bit integers and the expectation as truth values, hence
        // the comparison with 0.
        expected.MustChange = c.MustChange != 0;
        expected.CannotChange = c.CannotChange != 0;
        expected.NeverExpires = c.NeverExpires != 0;
        expected.Disabled = c.Disabled != 0;
        expected.LockedOut = c.LockedOut != 0;
        // The path is expected twice, once for an attribute and once for the script; this one has
        // no character to escape, so both forms are equal.
        EXPECT_EQ(page.BuildUserDetailBody("/varnholt"),
                  DetailBody("/varnholt", "/varnholt", expected))
            << c.Label;
    }
}

TEST(UserDetailBody, ThePathIsEscapedForTheScriptAndThenForTheAttribute)
{
    CUserDetailPage page;
    // For the script, ' becomes \', " becomes \" and </ becomes <\/, while the leading slash stays
    // because no < precedes it. Escaping that result for the attribute turns \' into \&#39; and <
    // into &lt;. In the other order the entities would hide the quotes from the script's escaping.
    EXPECT_EQ(page.BuildUserDetailBody("/a'b\"c</d"),
              DetailBody("/a&#39;b&QUOT;c&lt;/d", "/a\\&#39;b\\&QUOT;c&lt;\\/d", CDetailValues{}));
}

class UserDetail : public ::testing::Test
{
protected:
    UserDetail() { extension.SetDllName("/varnholt", "/varnholt"); }

    // Buffer is sent empty because the request needs it to be present, not to have a value.
    PageResponse Detail(const std::string& selection)
    {
        return RunGet(extension,
                      "MfcISAPICommand=UserDetail&Buffer=&Selection=" + UrlEncodeValue(selection));
    }

    // Declared before the extension, so the store is set up first and taken down last.
    CTestAccountStore store;
    CAdminExtension extension;
};

TEST_F(UserDetail, ShowsTheAccountAsTheStoreHoldsIt)
{
    // WithFlags replaces the default flags and does not add to them, so UF_SCRIPT and
    // UF_NORMAL_ACCOUNT are named again.
    AddAccount(CTestAccount("jsmith", "John Smith", "Accounts")
                   .WithFlags(UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_DONT_EXPIRE_PASSWD));
    const PageResponse page = Detail("jsmith");
    EXPECT_EQ(page.StatusLine, "200 OK");
    EXPECT_EQ(page.HeaderText, "Content-Type: text/html\r\n");
    CDetailValues expected{"jsmith", "John Smith", "Accounts"};
    expected.NeverExpires = true;
    EXPECT_EQ(page.Body, DetailPage("/varnholt", expected));
}

TEST_F(UserDetail, TheNameIsTheStoresSpellingNotTheRequests)
{
    AddAccount(CTestAccount("jsmith"));
    // The lookup ignores case, and the page must show "jsmith" as stored, not "JSMITH" as asked
    // for.
    EXPECT_EQ(Detail("JSMITH").Body, DetailPage("/varnholt", CDetailValues{"jsmith"}));
}

TEST_F(UserDetail, QuotesInTheValuesStayInsideTheirAttributes)
{
    AddAccount(CTestAccount("o'neil&co", "Tom \"T\" <b>", "say \"hi\" & 'bye'"));
    // These are the values as the markup holds them: & is &amp;, ' is &#39;, " is &QUOT; and < is
    // &lt;.
    const CDetailValues expected{"o&#39;neil&amp;co", "Tom &QUOT;T&QUOT; &lt;b&gt;",
                                 "say &QUOT;hi&QUOT; &amp; &#39;bye&#39;"};
    // The '&' of this name has to be encoded by Detail, or the query would end the selection at
    // "o'neil".
    EXPECT_EQ(Detail("o'neil&co").Body, DetailPage("/varnholt", expected));
}

TEST_F(UserDetail, TheOptionsOfTheStoredAccount)
{
    // This option comes from the expired-password field of the record, whereas the accounts after
    // it are told apart by their flags.
    AddAccount(CTestAccount("must").MustChangePassword());
    AddAccount(
        CTestAccount("cannot").WithFlags(UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_PASSWD_CANT_CHANGE));
    AddAccount(CTestAccount("off").WithFlags(UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_ACCOUNTDISABLE));
    AddAccount(CTestAccount("all")
                   .WithFlags(UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_PASSWD_CANT_CHANGE |
                              UF_DONT_EXPIRE_PASSWD | UF_ACCOUNTDISABLE)
                   .MustChangePassword());
    CDetailValues must{"must"};
    must.MustChange = true;
    CDetailValues cannot{"cannot"};
    cannot.CannotChange = true;
    CDetailValues off{"off"};
    off.Disabled = true;
    CDetailValues all{"all"};
    // LockedOut stays false even here: AddAccount has no setting for it, and a lockout has to be
    // brought about by failed logons.
    all.MustChange = all.CannotChange = all.NeverExpires = all.Disabled = true;
    for (const CDetailValues& values : {must, cannot, off, all})
        EXPECT_EQ(Detail(values.Name).Body, DetailPage("/varnholt", values)) << values.Name;
}

TEST_F(UserDetail, AnAccountThatCannotBeReadGivesThePopupThatLeadsToTheList)
{
    const std::string popup =
        DialogScript("MakeDialog", "/varnholt", "Internal Error", kReadError, "", "UserSelection");
    EXPECT_EQ(Detail("nobody").Body, popup);
    // Only the exact marker means "no scripts"; this one is a user name.
    EXPECT_EQ(Detail("void").Body, popup);
    EXPECT_EQ(Detail("").Body, popup);
    // From here to the end of the test the thread has no identity, so this check comes last.
    // Administrator exists, which leaves the missing identity as the reason for the popup.
    const CImpersonationScope nobody(nullptr);
    EXPECT_EQ(Detail("Administrator").Body, popup);
}

TEST_F(UserDetail, ScriptedReadRefusalsGiveTheSamePopup)
{
    // Even ERROR_ACCESS_DENIED adds no reason to the text, unlike on the user list, where it
    // appends "Access is denied."
    for (NET_API_STATUS code : {ERROR_ACCESS_DENIED, NERR_InvalidComputer, NERR_InternalError})
    {
        store.Script().Answer(EAccountCall::GetUser, code);
        EXPECT_EQ(Detail("Administrator").Body,
                  DialogScript("MakeDialog", "/varnholt", "Internal Error", kReadError, "",
                               "UserSelection"))
            << code;
    }
}

TEST_F(UserDetail, TheMarkerOfABrowserWithoutScriptsReadsNoAccount)
{
    CScriptedBackend& backend = store.Script();
    const PageResponse page = Detail("VOID");
    EXPECT_EQ(
        page.Body,
        FullPage(
            "JavaScript not enabled",
            "<CENTER><P>Unable to process request, JavaScript must be enabled.</P>\r\n"
            "<P>Please enable JavaScript and click your 'back' to continue.</P></CENTER>\r\n"));
    // The page alone would not show whether a user named VOID had been looked up first.
    EXPECT_EQ(backend.Calls(EAccountCall::GetUser), 0u);
}

TEST_F(UserDetail, BothParametersAreRequired)
{
    EXPECT_EQ(RunGet(extension, "MfcISAPICommand=UserDetail&Selection=jsmith").Status, 400u);
    EXPECT_EQ(RunGet(extension, "MfcISAPICommand=UserDetail&Buffer=x").Status, 400u);
}
TEST(UserDetailLockOut, ALockedOutAccountShowsTheCheckedBox)
{
    CTestAccountStore store;
    store.AddOrdinaryUser("locked", "Right-pass-1");
    // Each wrong logon, including the one that reaches the threshold, is still reported as a plain
    // failure.
    for (unsigned attempt = 0; attempt < kTestLockoutThreshold; ++attempt)
        EXPECT_EQ(store.Logon("locked", "wrong-one"), ERROR_LOGON_FAILURE);
    // The right password is refused too, which proves that the account is locked before the page
    // is asked for it.
    EXPECT_EQ(store.Logon("locked", "Right-pass-1"), ERROR_ACCOUNT_LOCKED_OUT);
    CAdminExtension extension;
    extension.SetDllName("/varnholt", "/varnholt");
    CDetailValues expected("locked");
    expected.LockedOut = true;
    EXPECT_EQ(RunGet(extension, "MfcISAPICommand=UserDetail&Buffer=&Selection=locked").Body,
              DetailPage("/varnholt", expected));
}

} // namespace
