// Deleting a user: the confirmation pop-up and every outcome of the
// deletion.
#include "tests/support/PageRequest.h"
#include "tests/support/ScriptedBackend.h"
#include "tests/users/UserPages.h"
#include "users/DeleteUserPage.h"

#include <gtest/gtest.h>

namespace
{
// Asking needs no account, so this runs without the store fixture. The pop-up goes through
// MakeConfirm, and its Destination is the DeleteUser command, with the name handed on as
// Selection.
TEST(ConfirmDelete, AsksAboutTheNamedUserAndLeadsToDeleteUser)
{
    CAdminExtension extension;
    extension.SetDllName("/v", "/v");
    const std::string written = Capture(
        [&](CRequestContext& ctxt)
        {
            CDeleteUserPage page;
            page.ConfirmDelete(extension, ctxt, "bob");
        });
    // Although Capture returns headers too, only the script is expected: unlike the creation form,
    // this operation writes no content type line of its own.
    EXPECT_EQ(
        written,
        "<SCRIPT>\r\n"
        "var top = 200;\r\n"
        "var left = 200;\r\n"
        "this.name='Iamtheparentwindow';\r\n"
        "var child = this.open('/v?MfcISAPICommand=MakeConfirm&Title=Confirm+Delete&Text=%3cBR%3eAre+you+sure+you+want+to+delete+%27bob%27%3f%3cBR%3e%3cBR%3e&Selection=bob&Destination=DeleteUser','confirmdialog', 'directories=0,location=0,menubar=0,width=400,height=150,top=' + top + ',left=' + left);\r\n"
        "</SCRIPT>\r\n");
}

// Raw means without HTML escaping: the name is only URL-encoded, which turns its quote into %27
// and so keeps it from ending the script's string. The extension has no path set here, so the URL
// starts at the question mark.
TEST(ConfirmDelete, ANameWithQuotesAndMarkupTravelsRaw)
{
    CAdminExtension extension;
    const std::string name = "o'b\"<r>";
    const std::string written = Capture(
        [&](CRequestContext& ctxt)
        {
            CDeleteUserPage page;
            page.ConfirmDelete(extension, ctxt, name);
        });
    EXPECT_EQ(written, DialogScript("MakeConfirm", "", "Confirm Delete",
                                    "<BR>Are you sure you want to delete '" + name + "'?<BR><BR>",
                                    name, "DeleteUser"));
}

class DeleteUserTest : public UserActionsTest
{
protected:
    // Sends the command that the confirmation leads to, without asking first. The name travels
    // encoded in Selection, and Buffer stays empty.
    std::string Delete(const std::string& name)
    {
        return RunGet(extension,
                      "MfcISAPICommand=DeleteUser&Buffer=&Selection=" + UrlEncodeValue(name))
            .Body;
    }
};

TEST_F(DeleteUserTest, DeletesAtOnceAndLeadsToTheUserList)
{
    ASSERT_EQ(store.AddUser("bob"), NERR_Success);
    // Written out in full to pin the encoding apart from MessageScript. A success leads to
    // UserSelection, as the deleted user has no detail page to return to; the refusals below lead
    // to UserDetail.
    EXPECT_EQ(
        Delete("bob"),
        "<SCRIPT>\r\n"
        "var top = 200;\r\n"
        "var left = 200;\r\n"
        "this.name='Iamtheparentwindow';\r\n"
        "var child = this.open('/v?MfcISAPICommand=MakeDialog&Title=Delete+User&Text=%3cBR%3eThe+user+%27bob%27+has+been+deleted.%3cBR%3e%3cBR%3e&Selection=bob&Destination=UserSelection','confirmdialog', 'directories=0,location=0,menubar=0,width=400,height=150,top=' + top + ',left=' + left);\r\n"
        "</SCRIPT>\r\n");
    EXPECT_FALSE(store.Read("bob"));
}

// The store finds "Bob" whatever the case, but the message repeats "BOB" from the request, not the
// stored spelling.
TEST_F(DeleteUserTest, TheMessageNamesTheUserAsTheRequestGaveIt)
{
    ASSERT_EQ(store.AddUser("Bob"), NERR_Success);
    EXPECT_EQ(Delete("BOB"),
              MessageScript("Delete User", "<BR>The user 'BOB' has been deleted.<BR><BR>", "BOB",
                            "UserSelection"));
    EXPECT_FALSE(store.Read("Bob"));
}

TEST_F(DeleteUserTest, AMissingUserIsNotFound)
{
    // An empty name gets no message of its own; it ends as a user not found like any unknown name.
    for (const char* name : {"nobody", ""})
        EXPECT_EQ(Delete(name),
                  MessageScript("Delete User", "<BR>The selected user is not found.<BR><BR>", name,
                                "UserDetail"))
            << name;
}

TEST_F(DeleteUserTest, AnOrdinaryAccountIsDeniedAccess)
{
    const AccountTokenPtr carol = store.AddOrdinaryUser("carol", "carol-pass-1");
    ASSERT_EQ(store.AddUser("bob"), NERR_Success);
    // Both accounts must exist before this line, since carol can neither add nor delete one.
    CImpersonationScope asCarol(carol);
    EXPECT_EQ(Delete("bob"),
              MessageScript("Delete User", "<BR>Access is denied.<BR><BR>", "bob", "UserDetail"));
    // This read also runs as carol: an ordinary account may look at bob though it may not delete
    // him.
    EXPECT_TRUE(store.Read("bob"));
}

// Nothing is scripted here: the store itself refuses, with a code that has no message of its own.
TEST_F(DeleteUserTest, TheBuiltInAdministratorIsRefusedAsAnUnknownError)
{
    EXPECT_EQ(Delete("Administrator"),
              MessageScript("Delete User", "<BR>An unknown error has occured.<BR><BR>",
                            "Administrator", "UserDetail"));
    EXPECT_TRUE(store.Read("Administrator"));
}

// Codes without a message of their own, here NERR_LastAdmin and NERR_InternalError, share the
// unknown error text.
TEST_F(DeleteUserTest, EveryRefusalHasItsMessage)
{
    struct Case
    {
        NET_API_STATUS Code;
        const char* Text;
    } cases[] = {
        {ERROR_ACCESS_DENIED, "<BR>Access is denied.<BR><BR>"},
        {NERR_UserNotFound, "<BR>The selected user is not found.<BR><BR>"},
        {NERR_NotPrimary,
         "<BR>This operation is only allowed on a primary domain controller.<BR><BR>"},
        {NERR_InvalidComputer, "<BR>An error has occured locating the computer.<BR><BR>"},
        {NERR_LastAdmin, "<BR>An unknown error has occured.<BR><BR>"},
        {NERR_InternalError, "<BR>An unknown error has occured.<BR><BR>"},
    };
    // The account really exists, so each refusal comes from the scripted answer, and the final
    // read can show that none of them removed it.
    ASSERT_EQ(store.AddUser("bob"), NERR_Success);
    CScriptedBackend& script = store.Script();
    for (const Case& c : cases)
    {
        script.Answer(EAccountCall::DeleteUser, c.Code);
        EXPECT_EQ(Delete("bob"), MessageScript("Delete User", c.Text, "bob", "UserDetail"))
            << c.Code;
    }
    EXPECT_TRUE(store.Read("bob"));
}

TEST_F(DeleteUserTest, ANameWithMarkupTravelsRawIntoTheMessage)
{
    CScriptedBackend& script = store.Script();
    // The success is scripted because Windows does not allow a double quote or angle brackets in
    // an account name, so no such account could be added to delete.
    script.Answer(EAccountCall::DeleteUser, NERR_Success);
    const std::string name = "o'b\"<r>&";
    EXPECT_EQ(Delete(name),
              MessageScript("Delete User", "<BR>The user '" + name + "' has been deleted.<BR><BR>",
                            name, "UserSelection"));
}

// Quote and ampersand are allowed in account names, so this one goes through the real store.
// Unencoded, the ampersand would end the value and the request would name "o'b" instead.
TEST_F(DeleteUserTest, ANameWithAQuoteAndAnAmpersandReachesTheStoreUnchanged)
{
    ASSERT_EQ(store.AddUser("o'b&r"), NERR_Success);
    EXPECT_EQ(Delete("o'b&r"),
              MessageScript("Delete User", "<BR>The user 'o'b&r' has been deleted.<BR><BR>",
                            "o'b&r", "UserSelection"));
    EXPECT_FALSE(store.Read("o'b&r"));
}
} // namespace
