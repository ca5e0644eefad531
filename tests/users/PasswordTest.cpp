// The password pop-up (entry, mismatch, hand-over) and the password change
// with every outcome of its table.
#include "tests/support/PageRequest.h"
#include "tests/support/ScriptedBackend.h"
#include "tests/users/UserPages.h"
#include "users/PasswordChangePage.h"

#include <gtest/gtest.h>

namespace
{
// The body of the pop-up's entry form. The three values are put in as given, so the caller passes
// them escaped. The quotes around them differ: Destination stands in single quotes, Selection in
// double quotes, and the text is plain markup in which a <BR> stays a line break.
std::string EntryBody(const std::string& destination, const std::string& selection,
                      const std::string& text)
{
    // Cancel() reaches the main window through its name: opening an empty address under
    // Iamtheparentwindow returns the window that already has that name. The script that opens the
    // pop-up assigns the name, so the two spellings must agree. The main window then goes back one
    // page and the pop-up closes itself.
    return "<CENTER><FORM NAME='MainForm' METHOD='POST'>"
           "<TABLE COLS=1 WIDTH='100%'>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='MfcISAPICommand' VALUE='CheckPassword'></INPUT>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='Destination' VALUE='" +
           destination +
           "'></INPUT>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='Selection' VALUE=\"" +
           selection +
           "\"></INPUT>\r\n"
           "<TR>\r\n"
           "\t<TD ALIGN='CENTER'>\r\n" +
           text +
           "\t</TD>\r\n"
           "</TR>\r\n"
           "<TR>\r\n"
           "\t<TD ALIGN='CENTER'>\r\n"
           "\t<INPUT TYPE='PASSWORD' SIZE='18' MAXLENGTH='14' NAME='Password1'></INPUT>\r\n"
           "\t</TD>\r\n"
           "</TR>\r\n"
           "<TR>\r\n"
           "\t<TD ALIGN='CENTER'>\r\n"
           "\t<INPUT TYPE='PASSWORD' SIZE='18' MAXLENGTH='14' NAME='Password2'></INPUT>\r\n"
           "\t</TD>\r\n"
           "</TR>\r\n"
           "<TR>\r\n"
           "\t<TD ALIGN='CENTER'>\r\n"
           "\t<TABLE COLS=2 WIDTH='100%'>\r\n"
           "\t<TR>\r\n"
           "\t\t<TD ALIGN='CENTER'>\r\n"
           "\t\t<INPUT TYPE='SUBMIT' VALUE='     OK     '></INPUT>\r\n"
           "\t\t</TD>\r\n"
           "\t\t<TD ALIGN='CENTER'>\r\n"
           "\t\t<INPUT TYPE='BUTTON' VALUE='  Cancel   ' onClick='Cancel();'></INPUT>\r\n"
           "\t\t</TD>\r\n"
           "\t</TR>\r\n"
           "\t</TABLE>\r\n"
           "\t</TD>\r\n"
           "</TR>\r\n"
           "</TABLE></FORM></CENTER>\r\n"
           "<SCRIPT>\r\n"
           "document.MainForm.reset();\r\n"
           "function Cancel()\r\n"
           "{\r\n"
           "\tmain = this.open('', 'Iamtheparentwindow');\r\n"
           "\tmain.history.back();\r\n"
           "\tthis.close();\r\n"
           "}\r\n"
           "</SCRIPT>\r\n";
}

// The page holds no value from the request, so one constant serves every mismatch. Its OK button
// steps back in the pop-up's own history, which returns the user to the entry form; nothing is
// posted.
const std::string kMismatchBody =
    "<CENTER><BR>The passwords you entered don't match.\r\n"
    "<BR>Please try again.<BR><BR>\r\n"
    "<FORM NAME='MainForm'>\r\n"
    "<INPUT TYPE='BUTTON' VALUE='     OK     ' onClick='self.history.back();'></INPUT>\r\n"
    "</FORM></CENTER>\r\n";

// The form that passes the accepted password from the pop-up to the main window. Its TARGET is the
// window name set by the prompt's script, and Destination becomes the next command, with the
// password in Buffer and the user in Selection. All values stand in single quotes, so an
// apostrophe in them has to arrive as &#39;. The script submits before it closes the window, since
// a closed pop-up could no longer send the form.
std::string HandOverBody(const std::string& action, const std::string& destination,
                         const std::string& password, const std::string& selection)
{
    return "<FORM NAME='MainForm' METHOD='POST' TARGET='Iamtheparentwindow' ACTION='" + action +
           "'>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='MfcISAPICommand' VALUE='" +
           destination +
           "'></INPUT>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='Buffer' VALUE='" +
           password +
           "'></INPUT>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='Selection' VALUE='" +
           selection +
           "'></INPUT>\r\n"
           "</FORM>\r\n"
           "<SCRIPT>\r\n"
           "document.MainForm.submit();\r\n"
           "this.close();\r\n"
           "</SCRIPT>\r\n";
}

TEST(PasswordPrompt, OpensThePasswordPopUpForTheUser)
{
    CAdminExtension extension;
    // The path becomes the start of the URL that the script opens, so it has to be set before the
    // prompt is written.
    extension.SetDllName("/v", "/v");
    const std::string written = Capture(
        [&](CRequestContext& ctxt)
        {
            CPasswordChangePage page;
            // The name holds the two characters that would do harm if left bare: the apostrophe
            // would end the script string around the URL, and the ampersand would start a new
            // pair. They must come out as %27 and %26.
            page.PromptForPassword(extension, ctxt, "o'b&r");
        });
    // Spaces are written as + and the colon as %3a, with a small hex letter. Destination names the
    // command that runs once both entries agree.
    EXPECT_EQ(
        written,
        "<SCRIPT>\r\n"
        "var top = 200;\r\n"
        "var left = 200;\r\n"
        "this.name='Iamtheparentwindow';\r\n"
        "var child = this.open('/v?MfcISAPICommand=MakePassword&Title=Change+Password&Text=Please+enter+the+new+password%3a&Selection=o%27b%26r&Destination=ChangePassword','confirmdialog', 'directories=0,location=0,menubar=0,width=400,height=150,top=' + top + ',left=' + left);\r\n"
        "</SCRIPT>\r\n");
}

TEST(PasswordEntryPage, PostsBothEntriesToCheckPassword)
{
    CAdminExtension extension;
    // The query is the one that PromptForPassword writes into its script, here for bob. Decoding
    // turns each + into a space and %3a into a colon, which gives the title and text expected
    // below.
    const PageResponse page = RunGet(
        extension,
        "MfcISAPICommand=MakePassword&Title=Change+Password&Text=Please+enter+the+new+password%3a"
        "&Selection=bob&Destination=ChangePassword");
    EXPECT_EQ(page.Status, 200u);
    EXPECT_EQ(page.HeaderText, "Content-Type: text/html\r\n");
    EXPECT_EQ(page.Body, FullPage("Change Password", EntryBody("ChangePassword", "bob",
                                                               "Please enter the new password:")));
}

TEST(PasswordEntryPage, EscapesEveryValue)
{
    CAdminExtension extension;
    // After decoding, the title is <t>, the text a<b><BR>c, the selection "o'b" with its double
    // quotes, and the destination 'x. In the text only <BR> survives as markup; <b> is escaped
    // like any other input.
    const PageResponse page =
        RunGet(extension, "MfcISAPICommand=MakePassword&Title=%3Ct%3E&Text=a%3Cb%3E%3CBR%3Ec"
                          "&Selection=%22o%27b%22&Destination=%27x");
    EXPECT_EQ(page.Body,
              FullPage("&lt;t&gt;", EntryBody("&#39;x", "&QUOT;o&#39;b&QUOT;", "a&lt;b&gt;<BR>c")));
}

TEST(CheckPassword, EqualEntriesAreHandedToTheMainWindowInAPostForm)
{
    // Body is the posted form and Expected the hand-over form it must lead to. In the last case
    // the password a'"&b is escaped to a&#39;&QUOT;&amp;b. The browser undoes this when it reads
    // the attribute, so the next request carries the password as typed.
    struct Case
    {
        const char* Body;
        std::string Expected;
    } cases[] = {
        {"MfcISAPICommand=CheckPassword&Destination=ChangePassword&Selection=bob"
         "&Password1=s3cret&Password2=s3cret",
         HandOverBody("/v", "ChangePassword", "s3cret", "bob")},
        // Two empty entries are equal; the store decides about them.
        {"MfcISAPICommand=CheckPassword&Destination=ChangePassword&Selection=bob"
         "&Password1=&Password2=",
         HandOverBody("/v", "ChangePassword", "", "bob")},
        {"MfcISAPICommand=CheckPassword&Destination=ChangePassword&Selection=%3Co%27b%22"
         "&Password1=a%27%22%26b&Password2=a%27%22%26b",
         HandOverBody("/v", "ChangePassword", "a&#39;&QUOT;&amp;b", "&lt;o&#39;b&QUOT;")},
    };
    for (const Case& c : cases)
    {
        // A fresh extension for each case, so nothing can carry over from one request to the next.
        CAdminExtension extension;
        extension.SetDllName("/v", "/v");
        const PageResponse page = RunPost(extension, "", c.Body);
        EXPECT_EQ(page.Status, 200u) << c.Body;
        // The hand-over page has an empty title; only the body differs between cases.
        EXPECT_EQ(page.Body, FullPage("", c.Expected)) << c.Body;
    }
}

TEST(CheckPassword, TheActionIsTheEscapedExtensionPath)
{
    CAdminExtension extension;
    extension.SetDllName("/a'b", "/a'b");
    // Here the query is the bare command name and the body holds only the values, whereas the
    // other requests name the command in an MfcISAPICommand pair. Both ways must reach the same
    // handler.
    const PageResponse page =
        RunPost(extension, "CheckPassword",
                "Destination=ChangePassword&Selection=s&Password1=p&Password2=p");
    EXPECT_EQ(page.Body, FullPage("", HandOverBody("/a&#39;b", "ChangePassword", "p", "s")));
}

TEST(CheckPassword, DifferentEntriesGetTheMismatchPage)
{
    // The pairs cover a difference in case alone, one entry being the beginning of the other, and
    // an empty entry against a filled one. A comparison that ignored case or stopped at the
    // shorter length would accept one of them.
    const char* const pairs[] = {
        "Password1=secret&Password2=Secret", // letter case counts
        "Password1=secret&Password2=secret2",
        "Password1=&Password2=x",
    };
    for (const char* passwords : pairs)
    {
        CAdminExtension extension;
        // No path is set, as the mismatch page contains none.
        const PageResponse page = RunPost(
            extension, "",
            std::string("MfcISAPICommand=CheckPassword&Destination=ChangePassword&Selection=bob&") +
                passwords);
        EXPECT_EQ(page.Body, FullPage("Password Mismatch", kMismatchBody)) << passwords;
        // The entries must not be echoed. The first two pairs both contain this lower-case text,
        // so a page that repeated Password1 would be caught.
        EXPECT_EQ(page.Body.find("secret"), std::string::npos) << passwords;
    }
}

TEST(PasswordCommands, NeedAllTheirValues)
{
    // Each request leaves out exactly one value: Password2, then Destination, then Selection. A
    // value that is absent gives status 400, unlike one that is present but empty, which
    // CheckPassword accepts above.
    CAdminExtension extension;
    EXPECT_EQ(RunPost(extension, "",
                      "MfcISAPICommand=CheckPassword&Destination=d&Selection=s&Password1=p")
                  .Status,
              400u);
    EXPECT_EQ(RunGet(extension, "MfcISAPICommand=MakePassword&Title=T&Text=x&Selection=s").Status,
              400u);
    EXPECT_EQ(RunPost(extension, "", "MfcISAPICommand=ChangePassword&Buffer=p").Status, 400u);
}

class PasswordChangeTest : public UserActionsTest
{
protected:
    // Sends the final request of the flow directly, without the pop-up, and returns only the body.
    // Both values are encoded here, so tests pass them as plain text, even with an ampersand or a
    // quote.
    std::string Change(const std::string& password, const std::string& user)
    {
        return RunPost(extension, "",
                       "MfcISAPICommand=ChangePassword&Buffer=" + UrlEncodeValue(password) +
                           "&Selection=" + UrlEncodeValue(user))
            .Body;
    }
};

TEST_F(PasswordChangeTest, SetsThePasswordAndNamesTheUserAsTheRequestGaveIt)
{
    // The account is stored as Bob and requested as bob. The store finds it regardless of case,
    // and the message keeps the spelling of the request.
    ASSERT_EQ(store.AddUser("Bob"), NERR_Success);
    EXPECT_EQ(Change("new-pass-1", "bob"),
              MessageScript("Change Password",
                            "<BR>The password for 'bob' has been changed.<BR><BR>", "bob",
                            "UserDetail"));
    // A successful logon shows that the store really holds the new password; the message alone
    // would not prove it.
    EXPECT_EQ(store.Logon("Bob", "new-pass-1"), NERR_Success);
    // The other fields are written back as they were read.
    const auto bob = store.Read("Bob");
    // An ASSERT, as the next line dereferences the result and must not run when the account could
    // not be read.
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->Flags, UF_SCRIPT | UF_NORMAL_ACCOUNT);
}

TEST_F(PasswordChangeTest, TheSuccessMessageLiteralIsExact)
{
    ASSERT_EQ(store.AddUser("bob"), NERR_Success);
    // The bytes are written out in full instead of being built by MessageScript, which the other
    // tests use for their expectations. The markup of the text is carried encoded, <BR> as
    // %3cBR%3e and the apostrophes as %27.
    EXPECT_EQ(
        Change("new-pass-1", "bob"),
        "<SCRIPT>\r\n"
        "var top = 200;\r\n"
        "var left = 200;\r\n"
        "this.name='Iamtheparentwindow';\r\n"
        "var child = this.open('/v?MfcISAPICommand=MakeDialog&Title=Change+Password&Text=%3cBR%3eThe+password+for+%27bob%27+has+been+changed.%3cBR%3e%3cBR%3e&Selection=bob&Destination=UserDetail','confirmdialog', 'directories=0,location=0,menubar=0,width=400,height=150,top=' + top + ',left=' + left);\r\n"
        "</SCRIPT>\r\n");
}

TEST_F(PasswordChangeTest, AUserDeletedSinceTheDetailPageCannotBeLocated)
{
    ASSERT_EQ(store.AddUser("bob"), NERR_Success);
    // The deletion goes through the extension, as it would from another administrator's browser,
    // and its status is checked so that the change below really meets a missing account.
    ASSERT_EQ(RunGet(extension, "MfcISAPICommand=DeleteUser&Buffer=&Selection=bob").Status, 200u);
    // The dialog leads to the user list with an empty selection, because the detail page of a
    // deleted account could not be shown.
    EXPECT_EQ(Change("new-pass-1", "bob"),
              MessageScript("Error", "<BR>An error has occured locating the user.<BR><BR>", "",
                            "UserSelection"));
}

TEST_F(PasswordChangeTest, ATooShortPasswordSendsTheMainWindowBackToThePrompt)
{
    ASSERT_EQ(store.AddUser("bob"), NERR_Success);
    // One character below the store's own limit, so the test follows a changed limit; a limit of 6
    // would give five characters. The limit has to be at least 1, since 0 - 1 wraps around in an
    // unsigned size.
    const std::string tooShort(store.MinPasswordLength() - 1, 'x');
    // The destination is BACK instead of a command name, unlike the outcomes that lead on to a
    // page.
    EXPECT_EQ(Change(tooShort, "bob"),
              MessageScript("Change Password",
                            "The password entered is too short.<BR>Please try again.<BR><BR>",
                            "bob", "BACK"));
    // The refused password must not work afterwards.
    EXPECT_NE(store.Logon("bob", tooShort), NERR_Success);
}

TEST_F(PasswordChangeTest, AnOrdinaryAccountIsDeniedAccess)
{
    // Both accounts are created before the impersonation starts, so that the setup does not run
    // with carol's rights.
    const AccountTokenPtr carol = store.AddOrdinaryUser("carol", "carol-pass-1");
    ASSERT_EQ(store.AddUser("bob"), NERR_Success);
    // Lasts until the end of the test, so the change and the logon check below both run while
    // carol is impersonated.
    CImpersonationScope asCarol(carol);
    EXPECT_EQ(
        Change("new-pass-1", "bob"),
        MessageScript("Change Password", "<BR>Access is denied.<BR><BR>", "bob", "UserDetail"));
    EXPECT_NE(store.Logon("bob", "new-pass-1"), NERR_Success);
}

TEST_F(PasswordChangeTest, EveryRefusalOfTheWriteHasItsMessage)
{
    // The destination depends on what the user can do next. The two faults of the password itself
    // go BACK for another try, a missing user leads to the list, and the rest return to the detail
    // page. The last two codes have no text of their own and share the message for unknown errors.
    struct Case
    {
        NET_API_STATUS Code;
        const char* Text;
        const char* Destination;
    } cases[] = {
        {ERROR_ACCESS_DENIED, "<BR>Access is denied.<BR><BR>", "UserDetail"},
        {NERR_InvalidComputer, "<BR>An error has occured locating the computer.<BR><BR>",
         "UserDetail"},
        {NERR_NotPrimary,
         "<BR>This operation can only be performed on a primary domain controller.<BR><BR>",
         "UserDetail"},
        {NERR_SpeGroupOp, "<BR>This operation cannot be performed on this group.<BR><BR>",
         "UserDetail"},
        {NERR_LastAdmin, "<BR>The operation cannot be performed on the last Administrator.<BR><BR>",
         "UserDetail"},
        {NERR_BadPassword, "The password entered is invalid.<BR>Please try again.<BR><BR>", "BACK"},
        {NERR_PasswordTooShort, "The password entered is too short.<BR>Please try again.<BR><BR>",
         "BACK"},
        {NERR_UserNotFound, "<BR>An error has occured locating the user.<BR><BR>", "UserSelection"},
        {ERROR_INVALID_PARAMETER, "<BR>An unknown error has occured.<BR><BR>", "UserDetail"},
        {NERR_InternalError, "<BR>An unknown error has occured.<BR><BR>", "UserDetail"},
    };
    ASSERT_EQ(store.AddUser("bob"), NERR_Success);
    CScriptedBackend& script = store.Script();
    for (const Case& c : cases)
    {
        // Only the write is scripted. The read before it still finds bob in the store, which is
        // why the failure gets the title Change Password and keeps the selection, even for
        // NERR_UserNotFound; a failed read gives the Error dialog instead.
        script.Answer(EAccountCall::SetUser, c.Code);
        EXPECT_EQ(Change("new-pass-1", "bob"),
                  MessageScript("Change Password", c.Text, "bob", c.Destination))
            << c.Code;
    }
    // One write for each of the ten cases: a refused write is not tried again.
    EXPECT_EQ(script.Calls(EAccountCall::SetUser), std::size(cases));
}

TEST_F(PasswordChangeTest, AnyFailedReadGivesTheErrorDialogAndNoWrite)
{
    CScriptedBackend& script = store.Script();
    // The reason for a failed read is not passed on to the user: all three codes give the same
    // dialog, even denied access.
    for (NET_API_STATUS code : {NERR_UserNotFound, ERROR_ACCESS_DENIED, NERR_InternalError})
    {
        script.Answer(EAccountCall::GetUser, code);
        EXPECT_EQ(Change("new-pass-1", "Administrator"),
                  MessageScript("Error", "<BR>An error has occured locating the user.<BR><BR>", "",
                                "UserSelection"))
            << code;
    }
    // Counted over all three rounds, so a single write after a failed read would show.
    EXPECT_EQ(script.Calls(EAccountCall::SetUser), 0u);
}

TEST_F(PasswordChangeTest, ANameWithMarkupReachesTheStoreUnchangedAndIsShownEscaped)
{
    // The store refuses such a name; a scripted read and write accept it.
    CScriptedBackend& script = store.Script();
    script.Answer(EAccountCall::GetUser, NERR_Success);
    script.Answer(EAccountCall::SetUser, NERR_Success);
    // The decoded form of the Selection in the request below: %27 is the apostrophe, %22 the
    // double quote, %3C and %3E the angle brackets and %26 the ampersand.
    const std::string name = "o'b\"<r>&";
    const PageResponse response = RunPost(
        extension, "", "MfcISAPICommand=ChangePassword&Buffer=x&Selection=o%27b%22%3Cr%3E%26");
    // The expectation is built from the plain name, in the text and in the selection alike;
    // encoding it for the URL is left to MessageScript.
    EXPECT_EQ(response.Body,
              MessageScript("Change Password",
                            "<BR>The password for '" + name + "' has been changed.<BR><BR>", name,
                            "UserDetail"));
}

TEST_F(PasswordChangeTest, ANameWithAQuoteAndAnAmpersandReachesTheStoreUnchanged)
{
    // This name is one the store accepts, so the real read and write run here, without scripted
    // answers.
    ASSERT_EQ(store.AddUser("o'b&r"), NERR_Success);
    EXPECT_EQ(Change("new-pass-1", "o'b&r"),
              MessageScript("Change Password",
                            "<BR>The password for 'o'b&r' has been changed.<BR><BR>", "o'b&r",
                            "UserDetail"));
    // The logon uses the full name. Had the ampersand cut the Selection short, the change would
    // have looked for a user called o'b.
    EXPECT_EQ(store.Logon("o'b&r", "new-pass-1"), NERR_Success);
}
// The four requests of a password change as the browser makes them: the
// detail form's action, the pop-up, its form, and the hand-over.
TEST_F(PasswordChangeTest, TheWholeFlowFromTheDetailFormToTheMessage)
{
    ASSERT_EQ(store.AddUser("bob"), NERR_Success);
    // Selection=password is what the detail page's Password button puts into the form through
    // SetMe, and Username is the form's hidden field.
    EXPECT_EQ(RunGet(extension,
                     "MfcISAPICommand=UserDetailOption&Buffer=UserDetail&Selection=password"
                     "&Username=bob")
                  .Body,
              DialogScript("MakePassword", "/v", "Change Password",
                           "Please enter the new password:", "bob", "ChangePassword"));
    // The entry form has no action: it posts to the pop-up's own URL.
    const std::string popup = "MfcISAPICommand=MakePassword&Title=Change+Password"
                              "&Text=Please+enter+the+new+password%3a&Selection=bob"
                              "&Destination=ChangePassword";
    // The same query serves twice: fetched with GET it shows the entry form, and below it is the
    // address to which that form posts.
    EXPECT_EQ(RunGet(extension, popup).Body,
              FullPage("Change Password",
                       EntryBody("ChangePassword", "bob", "Please enter the new password:")));
    const std::string check =
        "MfcISAPICommand=CheckPassword&Destination=ChangePassword&Selection=bob";
    // The query still names MakePassword while the body names CheckPassword. The reply is that of
    // CheckPassword, so the command in the body decides.
    EXPECT_EQ(RunPost(extension, popup, check + "&Password1=new-pass-1&Password2=new-pass-2").Body,
              FullPage("Password Mismatch", kMismatchBody));
    EXPECT_EQ(RunPost(extension, popup, check + "&Password1=new-pass-1&Password2=new-pass-1").Body,
              FullPage("", HandOverBody("/v", "ChangePassword", "new-pass-1", "bob")));
    // These are the three fields of the hand-over form just checked. The form posts to the plain
    // path, hence the empty query.
    EXPECT_EQ(
        RunPost(extension, "", "MfcISAPICommand=ChangePassword&Buffer=new-pass-1&Selection=bob")
            .Body,
        MessageScript("Change Password", "<BR>The password for 'bob' has been changed.<BR><BR>",
                      "bob", "UserDetail"));
    // The whole chain counts only if the password typed into the pop-up is the one that now opens
    // the account.
    EXPECT_EQ(store.Logon("bob", "new-pass-1"), NERR_Success);
}
} // namespace
