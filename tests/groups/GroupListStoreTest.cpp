// The group list over the embedded account database: its built-in groups,
// as an administrator and as an ordinary account see them.
#include "accounts/WideString.h"
#include "platform/netapi/Backend.h"
#include "platform/netapi/Identity.h"
#include "platform/sam/SamDatabase.h"
#include "tests/groups/GroupPages.h"
#include "tests/support/PageRequest.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace
{
// A new database in its own temporary folder, installed for one test.
class GroupListStoreTest : public ::testing::Test
{
protected:
    // The order matters: creating the database yields the administrator's password, and the logon
    // needs both that password and the installed backend.
    GroupListStoreTest()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array,
        // and folder is copied from it only afterwards.
        char pattern[] = "/tmp/varnholt-groups-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        folder = pattern;
        CSamSettings settings;
        settings.hashCost = 1; // the list is under test, not the hash
        settings.syncEveryCommit = false;
        const std::string path = folder + "/accounts.db";
        const std::string password = CreateSamDatabase(path, settings);
        SetAccountBackend(OpenSamBackend(path, settings));
        // Each char is widened to a char16_t of the same value, which suits ASCII text.
        administrator = LogOn(u"Administrator", std::u16string(password.begin(), password.end()));
        extension.SetDllName("/varnholt", "/varnholt");
    }
    // The backend is uninstalled first, so the folder does not vanish beneath a database still in
    // use.
    ~GroupListStoreTest() override
    {
        SetAccountBackend(nullptr);
        std::filesystem::remove_all(folder);
    }

    // A failed logon is recorded but does not stop the test, and the token is returned as it then
    // stands.
    static AccountTokenPtr LogOn(std::u16string_view name, std::u16string_view password)
    {
        AccountTokenPtr token;
        EXPECT_EQ(LogonAccount(name, password, token), NERR_Success);
        return token;
    }

    // An account without administrator rights, logged on.
    AccountTokenPtr OrdinaryAccount()
    {
        {
            // Adding an account needs the administrator's identity. The inner block ends it before
            // the password is set by name and the new account logs on.
            CImpersonationScope scope(administrator);
            // The structure keeps only a pointer to the name, so this object has to live until
            // NetUserAdd returns.
            CWideString name("Clerk");
            // Zeroed, so the fields not set below, the password among them, are null or 0. The
            // password follows in a separate step.
            USER_INFO_3 user{};
            user.usri3_name = name.Get();
            user.usri3_priv = USER_PRIV_USER;
            user.usri3_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
            EXPECT_EQ(NetUserAdd(nullptr, 3, reinterpret_cast<LPBYTE>(&user), nullptr),
                      NERR_Success);
        }
        EXPECT_EQ(SetAccountPasswordByName(u"Clerk", u"clerk-password"), NERR_Success);
        return LogOn(u"Clerk", u"clerk-password");
    }

    std::string folder;
    AccountTokenPtr administrator;
    CAdminExtension extension;
};

// The array order is the expected page order. The index runs on across the scopes: nine local
// groups take 0 to 8, so "Domain Admins" is 9 and its button refers to group9 and scope9. Names
// and comments go in unescaped, so an entry added here must not hold characters that the page
// would escape.
std::string BuiltInGroupList()
{
    struct CBuiltIn
    {
        const char* Name;
        const char* Comment;
        const char* Scope;
    };
    static constexpr CBuiltIn kGroups[] = {
        {"Administrators", "Members can fully administer the computer", "Local"},
        {"Users", "Ordinary users", "Local"},
        {"Guests", "Users granted guest access to the computer", "Local"},
        {"Power Users", "Members can share directories and printers", "Local"},
        {"Account Operators", "Members can administer user accounts", "Local"},
        {"Server Operators", "Members can administer servers", "Local"},
        {"Print Operators", "Members can administer printers", "Local"},
        {"Backup Operators", "Members can bypass file security to back up files", "Local"},
        {"Replicator", "Supports file replication", "Local"},
        {"Domain Admins", "Designated administrators of the domain", "Global"},
        {"Domain Users", "All domain users", "Global"},
        {"Domain Guests", "All domain guests", "Global"},
    };
    std::string rows;
    std::string variables;
    int index = 0;
    for (const CBuiltIn& group : kGroups)
    {
        rows += GroupRow(group.Name, group.Comment, group.Scope, index);
        variables += GroupVariables(group.Name, group.Scope, index);
        ++index;
    }
    return FullPage("Select a group to administer", GroupListBody("/varnholt", rows, variables));
}

// The ordinary account is made before the loop because making it impersonates the administrator
// for a while. Both identities must get the same bytes: rights do not filter the list.
TEST_F(GroupListStoreTest, EveryLoggedOnAccountSeesEveryBuiltInGroup)
{
    const AccountTokenPtr clerk = OrdinaryAccount();
    for (const AccountTokenPtr& token : {administrator, clerk})
    {
        CImpersonationScope scope(token);
        const PageResponse page = RunGet(extension, "MfcISAPICommand=GroupSelection");
        EXPECT_EQ(page.Status, 200u);
        EXPECT_EQ(page.Body, BuiltInGroupList());
    }
}

// The fixture has logged the administrator on but nothing impersonates that token here, so the
// enumeration runs without an identity. The pop-up carries the reason as its second sentence.
TEST_F(GroupListStoreTest, WithoutAnIdentityTheStoreRefusesAndThePopUpSaysSo)
{
    const PageResponse page = RunGet(extension, "MfcISAPICommand=GroupSelection");
    EXPECT_EQ(
        page.Body,
        MessageLaunchScript(
            "/varnholt",
            "Title=Internal+Error&Text=%3cBR%3eThe+list+of+groups+could+not+be+read.%3cBR%3eAccess+is+denied.%3cBR%3e%3cBR%3e&Selection=&Destination=BACK"));
}
} // namespace
