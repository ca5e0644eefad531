// The user list ("UserSelection") against the embedded account database.
#include "platform/netapi/Identity.h"
#include "tests/support/CodePageScope.h"
#include "tests/support/ScriptedBackend.h"
#include "tests/support/TestAccountStore.h"
#include "tests/users/ListAndDetailPages.h"
#include "tests/users/TestAccounts.h"
#include "tests/users/UserPages.h"

#include <gtest/gtest.h>

namespace
{
// Compares the whole UserSelection page with one put together from ListRow and ListVariable
// pieces, wrapped by ListPage. A fresh store already holds Administrator and Guest, so they take
// the indexes 0 and 1 and an added account starts at 2. Where a test needs a refusal or an empty
// delivery, the scripted backend answers the enumeration in place of the store. The tests with
// many accounts make the list go through several enumeration calls, whose results must join into
// one page or, if a later call is refused, give only the popup.
const std::string kAdministratorRow =
    ListRow("Administrator", kEmptyCell, "Built-in account for administering the computer", 0);
const std::string kGuestRow =
    ListRow("Guest", kEmptyCell, "Built-in account for guest access to the computer", 1);
// A row and its variable belong together by index: a click on row 1 passes user1, and the script
// defines user1 as "Guest". The rows and variables of a test must therefore grow in step.
const std::string kBuiltinVariables = ListVariable(0, "Administrator") + ListVariable(1, "Guest");

class UserList : public ::testing::Test
{
protected:
    UserList() { extension.SetDllName("/varnholt", "/varnholt"); }

    // The parameters are appended as they stand and need their leading '&'. None are required,
    // unlike on the detail page.
    PageResponse List(const std::string& parameters = "")
    {
        return RunGet(extension, "MfcISAPICommand=UserSelection" + parameters);
    }

    CTestAccountStore store;
    CAdminExtension extension;
};

TEST_F(UserList, AStoreThatDeliversNoAccountGivesTheHeadingAndTheFunctionAlone)
{
    // The scripted success takes the place of the real enumeration and brings no entries, not even
    // the built-in accounts.
    store.Script().Answer(EAccountCall::EnumerateUsers, NERR_Success);
    const PageResponse page = List();
    EXPECT_EQ(page.StatusLine, "200 OK");
    EXPECT_EQ(page.HeaderText, "Content-Type: text/html\r\n");
    EXPECT_EQ(page.Body, ListPage("/varnholt", "", ""));
}

TEST_F(UserList, TheBuiltInAccountsWithAnEmptyFullNameCell)
{
    EXPECT_EQ(List().Body, ListPage("/varnholt", kAdministratorRow + kGuestRow, kBuiltinVariables));
}

TEST_F(UserList, OneAddedAccountFollowsTheBuiltInOnes)
{
    // The braces become a CTestAccount through its constructor, in the order name, full name,
    // comment.
    AddAccount({"jsmith", "John Smith", "Accounts"});
    EXPECT_EQ(List().Body, ListPage("/varnholt",
                                    kAdministratorRow + kGuestRow +
                                        ListRow("jsmith", "John Smith", "Accounts", 2),
                                    kBuiltinVariables + ListVariable(2, "jsmith")));
}

TEST_F(UserList, ElevenAccountsAreNumberedUpToUser10InTheStoresOrder)
{
    // Added out of alphabetical order: the page does not sort.
    const char* names[] = {"zed", "amy", "mike", "bob", "yve", "carl", "xena", "dan", "wim"};
    std::string rows = kAdministratorRow + kGuestRow;
    std::string variables = kBuiltinVariables;
    // The first free index after the built-in accounts: "zed" gets 2 and "wim", the ninth name,
    // gets 10.
    int index = 2;
    for (const char* name : names)
    {
        AddAccount({name, std::string("Full ") + name, std::string("About ") + name});
        rows += ListRow(name, std::string("Full ") + name, std::string("About ") + name, index);
        variables += ListVariable(index, name);
        ++index;
    }
    const PageResponse page = List();
    EXPECT_EQ(page.Body, ListPage("/varnholt", rows, variables));
    // Spelled out without the helpers, so that the two-digit number and the link between row and
    // variable are checked literally.
    EXPECT_NE(page.Body.find("onClick='SetSelection(user10)';"), std::string::npos);
    EXPECT_NE(page.Body.find("var user10 = \"wim\";\r\n"), std::string::npos);
}

TEST_F(UserList, EmptyCellsGetTheFillerAndValuesAreEscapedForTheirPlace)
{
    AddAccount({"o'neil&co", "Tom \"T\" <b>", ""});
    AddAccount({"bare", "", "a&b 'c' </SCRIPT>"});
    const std::string rows =
        kAdministratorRow + kGuestRow +
        ListRow("o&#39;neil&amp;co", "Tom &QUOT;T&QUOT; &lt;b&gt;", kEmptyCell, 2) +
        ListRow("bare", kEmptyCell, "a&amp;b &#39;c&#39; &lt;/SCRIPT&gt;", 3);
    // In the script the quote gets a backslash and the '&' stays bare, because script text does
    // not decode entities; the cell for the same name has &#39; and &amp; instead.
    const std::string variables =
        kBuiltinVariables + ListVariable(2, "o\\'neil&co") + ListVariable(3, "bare");
    EXPECT_EQ(List().Body, ListPage("/varnholt", rows, variables));
}

// A value beyond ASCII is written as the code page's bytes, in the cells and
// in the script alike; under windows-1252 a character it cannot carry is its
// character reference, which the cells let through so the browser shows it.
TEST_F(UserList, ValuesBeyondAsciiAreTheCodePagesBytes)
{
    struct CCase
    {
        EAnsiCodePage codePage;
        std::string name;
        std::string fullName;
        std::string comment;
    };
    // One letter takes different bytes by code page: the o with dots is F6 under windows-1252 and
    // C3 B6 under UTF-8. The split literal ends the hex escape before the B, which would otherwise
    // be read as one more hex digit.
    const CCase cases[] = {
        {EAnsiCodePage::Windows1252, "J\xF6rg", "\xC9mile", "caf\xE9 \x96 \x93x\x94"},
        {EAnsiCodePage::Windows1252, "Iwan", "&#1048;&#1074;&#1072;&#1085;", "&#29579;"},
        {EAnsiCodePage::Utf8, "J\xC3\xB6rg", "\xC3\x89mile", "caf\xC3\xA9 \xE2\x80\x93"},
        // A C1 control, as pages labelled ISO-8859-1 once had browsers
        // store an en dash: shown as it is, under either code page.
        {EAnsiCodePage::Utf8, "c1",
         "A\xC2\x96"
         "B",
         "n/a"},
        {EAnsiCodePage::Windows1252, "c1", "A&#150;B", "n/a"},
        {EAnsiCodePage::Utf8, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "\xE7\x8E\x8B \xF0\x9F\x94\x91",
         "\xE2\x80\x98x\xE2\x80\x99"},
    };
    for (const CCase& c : cases)
    {
        // Adding, listing and removing all run inside this scope, since the same bytes would stand
        // for other characters under another code page.
        CCodePageScope codePage(c.codePage);
        AddAccount({c.name, c.fullName, c.comment});
        // The stored values are expected back unchanged, so the table may hold no character that a
        // cell or the script would escape, character references aside.
        const std::string rows =
            kAdministratorRow + kGuestRow + ListRow(c.name, c.fullName, c.comment, 2);
        EXPECT_EQ(List().Body,
                  ListPage("/varnholt", rows, kBuiltinVariables + ListVariable(2, c.name)))
            << c.name;
        // Without the removal the next account would not get index 2, and the second "c1" could
        // not be added at all.
        RemoveAccount(c.name);
    }
}

TEST_F(UserList, ThePathIsEscapedInTheFormActions)
{
    // Replaces the path set by the fixture before any page is built.
    extension.SetDllName("/a'b&c", "/a'b&c");
    EXPECT_EQ(List().Body,
              ListPage("/a&#39;b&amp;c", kAdministratorRow + kGuestRow, kBuiltinVariables));
}

TEST_F(UserList, BufferAndSelectionChangeNothing)
{
    EXPECT_EQ(List("&Buffer=x&Selection=Guest").Body, List().Body);
    // VOID is no marker here, as it is on the detail page: the list comes back as usual.
    EXPECT_EQ(List("&Selection=VOID").Body, List().Body);
}

TEST_F(UserList, ARefusedListIsReportedInAPopupThatLeadsBack)
{
    // Only the denied access adds a sentence with the reason; the other codes share the bare text.
    struct Case
    {
        NET_API_STATUS Code;
        const char* Text;
    } cases[] = {
        {ERROR_ACCESS_DENIED,
         "<BR>An error has occured reading the list of users.<BR><BR>Access is denied.<BR><BR>"},
        {NERR_InternalError, "<BR>An error has occured reading the list of users.<BR><BR>"},
        {ERROR_NOT_ENOUGH_MEMORY, "<BR>An error has occured reading the list of users.<BR><BR>"},
        // "More" with nothing delivered would never end.
        {ERROR_MORE_DATA, "<BR>An error has occured reading the list of users.<BR><BR>"},
    };
    for (const Case& c : cases)
    {
        store.Script().Answer(EAccountCall::EnumerateUsers, c.Code);
        const PageResponse page = List();
        EXPECT_EQ(page.StatusLine, "200 OK") << c.Code;
        // The popup goes out without header lines, while the list itself carries its Content-Type.
        EXPECT_EQ(page.HeaderText, "") << c.Code;
        EXPECT_EQ(page.Body,
                  DialogScript("MakeDialog", "/varnholt", "Internal Error", c.Text, "", "BACK"))
            << c.Code;
    }
}

TEST_F(UserList, ACallerWithoutIdentityIsDeniedByTheStore)
{
    // Here the refusal comes from the store's own check of the caller, not from a script, and must
    // read the same as the scripted ERROR_ACCESS_DENIED.
    const CImpersonationScope nobody(nullptr);
    EXPECT_EQ(List().Body, DialogScript("MakeDialog", "/varnholt", "Internal Error",
                                        "<BR>An error has occured reading the list of "
                                        "users.<BR><BR>Access is denied.<BR><BR>",
                                        "", "BACK"));
}

TEST_F(UserList, AnOrdinaryAccountMayList)
{
    // The account is created as the scope's argument, thus still under the old identity, and only
    // then does the thread take on the new one. It is the third account, hence index 2.
    const CImpersonationScope plain(store.AddOrdinaryUser("plain", "Plain-pass-1"));
    EXPECT_NE(List().Body.find(ListVariable(2, "plain")), std::string::npos);
}

TEST_F(UserList, ARefusalAfterTheFirstBlockIsReportedNotShownAsAHalfList)
{
    // The descriptions alone come to more than 5000 bytes as wide text, too much for one block of
    // 3200, so a second call is certain.
    for (int i = 0; i < 60; ++i)
        AddAccount({"user" + std::to_string(i), "Full name of user " + std::to_string(i),
                    "A description long enough to fill the blocks " + std::to_string(i)});
    // The first call still reaches the store and delivers real accounts; the refusal meets the one
    // after it.
    store.Script().AnswerAfter(EAccountCall::EnumerateUsers, 1, ERROR_ACCESS_DENIED);
    const PageResponse page = List();
    EXPECT_EQ(page.Body, DialogScript("MakeDialog", "/varnholt", "Internal Error",
                                      "<BR>An error has occured reading the list of "
                                      "users.<BR><BR>Access is denied.<BR><BR>",
                                      "", "BACK"));
    // At least two calls show that the list had begun before it was refused.
    EXPECT_GE(store.Script().Calls(EAccountCall::EnumerateUsers), 2u);
}
} // namespace

namespace
{
// Far more accounts than one call of 3200 bytes delivers: the list goes on
// with the resume handle until the store has delivered every one, once, in
// its order.
TEST(UserListScale, TenThousandAccountsAreListedCompletelyAndInOrder)
{
    CTestAccountStore store;
    CAdminExtension extension;
    extension.SetDllName("/v", "/v");
    std::string rows = kAdministratorRow + kGuestRow;
    std::string variables = kBuiltinVariables;
    for (int i = 0; i < 10000; ++i)
    {
        // Not "u" + std::to_string(...): GCC 12 at -O3 warns falsely of an
        // overlapping copy in it (-Wrestrict).
        std::string name = "u";
        // The names count down from u100000 over u99999 to u90001, so they are all distinct and a
        // page sorted by name would not match.
        name += std::to_string(100000 - i);
        const std::string fullName = "Full name " + std::to_string(i);
        // Every seventh account, from i = 0 on, has no comment, which spreads the filler cell over
        // the whole list.
        const std::string comment = i % 7 == 0 ? "" : "Comment of " + name;
        AddAccount(CTestAccount(name, fullName, comment));
        rows += ListRow(name, fullName, comment.empty() ? kEmptyCell : comment, i + 2);
        variables += ListVariable(i + 2, name);
    }
    // Taken after the accounts are added and before the one request whose calls are to be counted.
    CScriptedBackend& backend = store.Script();
    const PageResponse page = RunGet(extension, "MfcISAPICommand=UserSelection");
    EXPECT_EQ(page.Body, ListPage("/v", rows, variables));
    // At least 101 calls for 10002 accounts means fewer than 100 accounts per call on average, so
    // the list really was read in many small blocks.
    EXPECT_GT(backend.Calls(EAccountCall::EnumerateUsers), 100u);
}
} // namespace
