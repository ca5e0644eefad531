// The exact bytes of the group list over groups chosen by each test, read
// through the real account API from a backend that holds just those groups.
#include "platform/netapi/Identity.h"
#include "tests/groups/ChosenGroupsBackend.h"
#include "tests/groups/GroupPages.h"
#include "tests/support/CodePageScope.h"
#include "tests/support/PageRequest.h"

#include <gtest/gtest.h>

namespace
{
// The installed backend belongs to the account layer. The fixture keeps only a plain pointer to
// it, through which tests choose groups and read call counts.
class GroupListTest : public ::testing::Test
{
protected:
    GroupListTest()
    {
        auto backend = std::make_unique<CChosenGroupsBackend>();
        // Taken before the move, which leaves backend null.
        store = backend.get();
        SetAccountBackend(std::move(backend));
        extension.SetDllName("/varnholt", "/varnholt");
    }
    // Ends the use of store as well, and keeps this backend from serving a later test.
    ~GroupListTest() override { SetAccountBackend(nullptr); }

    // The token is built directly, since this backend refuses every logon; its password is not
    // used. The impersonation lasts until RunGet has returned the finished response.
    PageResponse ListGroups()
    {
        CImpersonationScope scope(
            std::make_shared<const CAccountToken>(u"Administrator", CSecret(u"unused"), true, 1));
        return RunGet(extension, "MfcISAPICommand=GroupSelection");
    }

    CAdminExtension extension;
    CChosenGroupsBackend* store = nullptr;
};

// Rows and Variables are given separately because one name is escaped differently in a table cell
// and in a script string.
struct CListCase
{
    const char* What;
    std::vector<CChosenGroup> Local;
    std::vector<CChosenGroup> Global;
    std::string Rows;
    std::string Variables;
    // Only a case that needs another code page has to name one.
    EAnsiCodePage CodePage = EAnsiCodePage::Utf8;
};

// In a cell, markup characters become references. In a script string, quotes and backslashes get a
// backslash, and so does the slash of a closing script tag, which would otherwise end the script
// early; other angle brackets stay. Under windows-1252 the euro sign is the byte 80 in
// hexadecimal, while U+0100 has no byte there and becomes the decimal reference 256, in the script
// as well as in the cell.
const CListCase kListCases[] = {
    {"no groups of either kind", {}, {}, "", ""},
    {"local groups only, in the store's order, one without a comment",
     {{u"Users", u"Ordinary users"}, {u"Administrators", u""}},
     {},
     GroupRow("Users", "Ordinary users", "Local", 0) +
         GroupRow("Administrators", kEmptyCell, "Local", 1),
     GroupVariables("Users", "Local", 0) + GroupVariables("Administrators", "Local", 1)},
    {"global groups only",
     {},
     {{u"Domain Users", u"All domain users"}, {u"Domain Admins", u""}},
     GroupRow("Domain Users", "All domain users", "Global", 0) +
         GroupRow("Domain Admins", kEmptyCell, "Global", 1),
     GroupVariables("Domain Users", "Global", 0) + GroupVariables("Domain Admins", "Global", 1)},
    {"the same name in each kind, told apart by the scope",
     {{u"Staff", u"Here"}, {u"Zeta", u""}},
     {{u"Staff", u"Everywhere"}},
     GroupRow("Staff", "Here", "Local", 0) + GroupRow("Zeta", kEmptyCell, "Local", 1) +
         GroupRow("Staff", "Everywhere", "Global", 2),
     GroupVariables("Staff", "Local", 0) + GroupVariables("Zeta", "Local", 1) +
         GroupVariables("Staff", "Global", 2)},
    {"names that markup and scripts must not take as their own",
     {{u"Say \"hi\"", u"a & b"}, {u"Back\\slash", u"<i>x</i>"}},
     {{u"</SCRIPT><b>", u"it's"}, {u"caf\u00e9 \u0100", u"\u00e9"}},
     GroupRow("Say &QUOT;hi&QUOT;", "a &amp; b", "Local", 0) +
         GroupRow("Back\\slash", "&lt;i&gt;x&lt;/i&gt;", "Local", 1) +
         GroupRow("&lt;/SCRIPT&gt;&lt;b&gt;", "it&#39;s", "Global", 2) +
         GroupRow("caf\xc3\xa9 \xc4\x80", "\xc3\xa9", "Global", 3),
     GroupVariables("Say \\\"hi\\\"", "Local", 0) + GroupVariables("Back\\\\slash", "Local", 1) +
         GroupVariables("<\\/SCRIPT><b>", "Global", 2) +
         GroupVariables("caf\xc3\xa9 \xc4\x80", "Global", 3)},
    {"under windows-1252 a character beyond the code page is its reference",
     {},
     {{u"caf\u00e9 \u0100", u"\u20ac"}},
     GroupRow("caf\xe9 &#256;", "\x80", "Global", 0),
     GroupVariables("caf\xe9 &#256;", "Global", 0),
     EAnsiCodePage::Windows1252},
};

// One fixture serves all cases, so both lists are replaced each time, including by empty ones. The
// code page is set before the request because the expected bytes depend on it.
TEST_F(GroupListTest, ListsTheLocalGroupsThenTheGlobalOnes)
{
    for (const CListCase& c : kListCases)
    {
        CCodePageScope codePage(c.CodePage);
        store->Local.Groups = c.Local;
        store->Global.Groups = c.Global;
        const PageResponse page = ListGroups();
        EXPECT_EQ(page.Status, 200u) << c.What;
        EXPECT_EQ(page.HeaderText, "Content-Type: text/html\r\n") << c.What;
        EXPECT_EQ(page.Body, FullPage("Select a group to administer",
                                      GroupListBody("/varnholt", c.Rows, c.Variables)))
            << c.What;
    }
}

// Buffer=Global and Selection=Users change nothing: the local group is still listed. The path
// stands in attributes delimited by apostrophes, so a raw apostrophe in it would end the
// attribute.
TEST_F(GroupListTest, IgnoresItsValuesAndEscapesThePath)
{
    store->Local.Groups = {{u"Users", u""}};
    extension.SetDllName("/it's<here>", "/it's<here>");
    // ListGroups sends a fixed query, so this test sets up the identity itself.
    CImpersonationScope scope(
        std::make_shared<const CAccountToken>(u"Administrator", CSecret(u"unused"), true, 1));
    const PageResponse page =
        RunGet(extension, "MfcISAPICommand=GroupSelection&Buffer=Global&Selection=Users");
    EXPECT_EQ(page.Body, FullPage("Select a group to administer",
                                  GroupListBody("/it&#39;s&lt;here&gt;",
                                                GroupRow("Users", kEmptyCell, "Local", 0),
                                                GroupVariables("Users", "Local", 0))));
}

// Numbers start at 0, so a count of 60 ends with "Local group 59". The comment has 49 characters,
// which take 100 bytes as UTF-16 with its terminator; a few such groups soon use up an enumeration
// buffer.
std::vector<CChosenGroup> ManyGroups(const std::u16string& kind, int count)
{
    std::vector<CChosenGroup> groups;
    for (int i = 0; i < count; ++i)
    {
        std::string number = std::to_string(i);
        std::u16string name = kind + u" group " + std::u16string(number.begin(), number.end());
        groups.push_back({name, u"A description long enough to fill the buffer soon"});
    }
    return groups;
}

// The index is not reset between the kinds: the 60 local groups take 0 to 59, and the first global
// one is 60. A group lost or repeated where one call continues another would shift the numbers
// after it and change the page.
TEST_F(GroupListTest, ContinuesUntilEveryGroupOfEachKindIsListed)
{
    store->Local.Groups = ManyGroups(u"Local", 60);
    store->Global.Groups = ManyGroups(u"Global", 45);
    std::string rows;
    std::string variables;
    int index = 0;
    for (const auto& [kind, count] : {std::pair{"Local", 60}, std::pair{"Global", 45}})
        for (int i = 0; i < count; ++i, ++index)
        {
            const std::string name = std::string(kind) + " group " + std::to_string(i);
            rows +=
                GroupRow(name, "A description long enough to fill the buffer soon", kind, index);
            variables += GroupVariables(name, kind, index);
        }
    const PageResponse page = ListGroups();
    EXPECT_EQ(page.Body, FullPage("Select a group to administer",
                                  GroupListBody("/varnholt", rows, variables)));
    // 1600 bytes hold only some of these groups.
    EXPECT_GT(store->Local.Calls, 1u);
    EXPECT_GT(store->Global.Calls, 1u);
}

// This text and the next differ only in their second sentence: a refused access is named, while
// another failure is reported as unknown.
const std::string kDeniedPopup = MessageLaunchScript(
    "/varnholt",
    "Title=Internal+Error&Text=%3cBR%3eThe+list+of+groups+could+not+be+read.%3cBR%3eAccess+is+denied.%3cBR%3e%3cBR%3e&Selection=&Destination=BACK");
const std::string kFailedPopup = MessageLaunchScript(
    "/varnholt",
    "Title=Internal+Error&Text=%3cBR%3eThe+list+of+groups+could+not+be+read.%3cBR%3eAn+unknown+error+has+occured.%3cBR%3e%3cBR%3e&Selection=&Destination=BACK");

// Expected refers to one of the pop-up strings above, which last as long as the table does.
struct CRefusalCase
{
    const char* What;
    bool Local;
    unsigned FromCall;
    NET_API_STATUS Refusal;
    const std::string& Expected;
};

// Cases that refuse a second or third call need lists long enough to get there. Sixty groups need
// at least 130 bytes each for their texts, 7800 in all, so a buffer of 1600 bytes takes five calls
// or more.
const CRefusalCase kRefusalCases[] = {
    {"local groups refused", true, 1, ERROR_ACCESS_DENIED, kDeniedPopup},
    {"global groups refused after the local ones were read", false, 1, ERROR_ACCESS_DENIED,
     kDeniedPopup},
    {"refused while continuing", true, 2, ERROR_ACCESS_DENIED, kDeniedPopup},
    {"the store failed", false, 1, NERR_InternalError, kFailedPopup},
    {"the store failed while continuing", false, 3, NERR_InternalError, kFailedPopup},
};

// A refusal after many groups have been read still gives only the launch script, with no content
// header and no part of the list. The page therefore must not be sent before both enumerations
// have succeeded.
TEST_F(GroupListTest, ARefusedEnumerationIsReportedInsteadOfThePage)
{
    for (const CRefusalCase& c : kRefusalCases)
    {
        // Assigning a whole new scope also sets its call count and refusal back to 0. Otherwise
        // calls from the case before would count towards FromCall. The refusal is therefore set
        // after this.
        store->Local = {ManyGroups(u"Local", 60)};
        store->Global = {ManyGroups(u"Global", 60)};
        CChosenScope& refusing = c.Local ? store->Local : store->Global;
        refusing.RefuseFromCall = c.FromCall;
        refusing.Refusal = c.Refusal;
        const PageResponse page = ListGroups();
        EXPECT_EQ(page.Status, 200u) << c.What;
        EXPECT_EQ(page.HeaderText, "") << c.What;
        EXPECT_EQ(page.Body, c.Expected) << c.What;
    }
}
} // namespace
