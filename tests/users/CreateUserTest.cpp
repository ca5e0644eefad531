// Creating a user: the form, every outcome of the creation, the options, and
// the repeated submission, tolerated only when the web server tells it is one.
#include "tests/support/PageRequest.h"
#include "tests/support/ScriptedBackend.h"
#include "tests/users/ExpectedOptionScripts.h"
#include "tests/users/UserPages.h"
#include "users/CreateUserPage.h"

#include <gtest/gtest.h>

namespace
{
// Gives the whole expected form, from the opening CENTER to the closing SCRIPT. Both arguments are
// spliced in as they stand, so a test that wants escaping passes the escaped text itself.
// Selection is sent as VOID until the closing script sets it to saveuser, so a browser that runs
// no script would not ask for a save.
std::string CreateFormBody(const std::string& action, const std::string& buffer)
{
    return "<CENTER>\r\n"
           "<FORM NAME='MainForm' METHOD='GET' ACTION='" +
           action +
           "'>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='MfcISAPICommand' VALUE='UserDetailOption'></INPUT>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='Buffer' VALUE='" +
           buffer +
           "'></INPUT>\r\n"
           "<INPUT TYPE='HIDDEN' NAME='Selection' VALUE='VOID'></INPUT>\r\n"
           "<TABLE CELLPADDING='3' COLS=20>\r\n"
           "<CAPTION><FONT SIZE+=1>Create a new User:</FONT></CAPTION>\r\n"
           "<TR>\r\n"
           "\t<TD COLSPAN='2' ALIGN='RIGHT'>Username:</TD>\r\n"
           "\t<TD COLSPAN='10' ALIGN='LEFT'><INPUT TYPE='TEXT' SIZE='40' NAME='Username'></INPUT></TD>\r\n"
           "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='SUBMIT' WIDTH='150%' VALUE='Save Change '></INPUT></TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='2' ALIGN='RIGHT'>Full Name:</TD>\r\n"
           "\t<TD COLSPAN='10' ALIGN='LEFT'><INPUT TYPE='TEXT' SIZE='40' NAME='Fullname'></INPUT></TD>\r\n"
           "\t<TD COLSPAN='2' ALIGN='CENTER'><INPUT TYPE='RESET' WIDTH='150%' VALUE='Reset Values '></INPUT></TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='2' ALIGN='RIGHT'>Description:</TD>\r\n"
           "\t<TD COLSPAN='10' ALIGN='LEFT'><INPUT Type='TEXT' SIZE='40' NAME='Description'></INPUT></TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='2'></TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='1' ALIGN='RIGHT'><INPUT TYPE='CHECKBOX' CHECKED NAME='MustChangePass' onClick='MustChange();'></TD>\r\n"
           "\t<TD COLSPAN='11' ALIGN='LEFT'>User must change password at next logon.</TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='1' ALIGN='RIGHT'><INPUT TYPE='CHECKBOX' NAME='CannotChangePass' onClick='CannotChange();'></TD>\r\n"
           "\t<TD COLSPAN='11' ALIGN='LEFT'>User Cannot change password.</TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='1' ALIGN='RIGHT'><INPUT TYPE='CHECKBOX' NAME='NeverExpires' onClick='NeverExpire();'></TD>\r\n"
           "\t<TD COLSPAN='11' ALIGN='LEFT'>Password never expires.</TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD COLSPAN='1' ALIGN='RIGHT'><INPUT TYPE='CHECKBOX' NAME='Disabled'></TD>\r\n"
           "\t<TD COLSPAN='11' ALIGN='LEFT'>Account disabled.</TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD></TD>\r\n"
           "</TR>\r\n<TR>\r\n"
           "\t<TD></TD>\r\n"
           "</TR>\r\n"
           "</TABLE>\r\n"
           "</CENTER>\r\n"
           "<P><INPUT TYPE='BUTTON' WIDTH='150%' VALUE='        Back        ' onClick='GoBack();'></INPUT></P>\r\n"
           "</FORM>\r\n"
           "<SCRIPT>\r\n"
           "document.MainForm.reset();\r\n"
           "document.MainForm.Selection.value = 'saveuser';\r\n" +
           kExpectedOptionScripts +
           "function GoBack()\r\n"
           "{\r\n"
           "\tself.history.back();\r\n"
           "}\r\n"
           "</SCRIPT>\r\n";
}

// The response is captured whole, so the content type line is checked along with the page.
// "UserDetail" has to come back in the hidden Buffer field, since that is how the next request
// learns where to lead after the creation.
TEST(CreateForm, IsAFullPageThatHandsTheBufferOn)
{
    CAdminExtension extension;
    extension.SetDllName("/v", "/v");
    const std::string written = Capture(
        [&](CRequestContext& ctxt)
        {
            CCreateUserPage page;
            page.WriteCreateForm(extension, ctxt, "UserDetail");
        });
    EXPECT_EQ(written, "Content-Type: text/html\r\n" +
                           FullPage("Create user profile", CreateFormBody("/v", "UserDetail")));
}

// The attributes are delimited by single quotes, so an unescaped quote in the path or the buffer
// would end ACTION or VALUE early.
TEST(CreateForm, EscapesThePathAndTheBuffer)
{
    EXPECT_EQ(CCreateUserPage::BuildCreateForm("/a'b", "x'<y>\""),
              CreateFormBody("/a&#39;b", "x&#39;&lt;y&gt;&QUOT;"));
    // Empty values still give both attributes, only with nothing between the quotes.
    EXPECT_EQ(CCreateUserPage::BuildCreateForm("", ""), CreateFormBody("", ""));
}

// Each name is examined twice, byte by byte and with a lead-byte test, because in a double-byte
// character 0x5C can be the second half rather than a backslash.
TEST(CreateUserName, ABackslashCountsUnlessItIsTheSecondByteOfADoubleByteCharacter)
{
    // Stands in for a double-byte code page: a byte from 0x81 to 0xFE takes the byte after it
    // along. In "a\x81\\b" the backslash is taken that way, so the name holds none.
    const auto doubleByte = [](unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; };
    struct Case
    {
        // A hex escape runs on over any hex digits that follow it, so a new row must not put a
        // digit or a letter from a to f straight after \x81.
        const char* Name;
        bool SingleByte;
        bool DoubleByte;
    } cases[] = {
        {"DOMAIN\\bob", true, true}, {"\\", true, true},
        {"bob\\", true, true},       {"bob", false, false},
        {"", false, false},          {"a\x81\\b", true, false}, // 0x81 0x5C is one character
        {"a\x81\\\\b", true, true},                             // then a backslash of its own
        {"a\x81x\\", true, true}, // the lead byte takes the "x", not the backslash
    };
    for (const Case& c : cases)
    {
        // Without the lead-byte test 0x81 is a character of its own, so the backslash after it
        // counts.
        EXPECT_EQ(CCreateUserPage::NameHoldsBackslash(c.Name), c.SingleByte) << c.Name;
        EXPECT_EQ(CCreateUserPage::NameHoldsBackslash(c.Name, doubleByte), c.DoubleByte) << c.Name;
    }
}

// The fields of one submission, with defaults that ask for a plain account that must change its
// password. The tests fill it with designated initializers, which C++ accepts only in the order of
// declaration, so moving a field breaks those that name it.
struct CForm
{
    std::string Username;
    // On success, and for an existing name, this comes back as the Destination of the pop-up;
    // other refusals lead to BACK instead.
    std::string Buffer = "UserSelection";
    std::string Fullname = "";
    std::string Description = "";
    // A browser sends "on" for a checked box that has no VALUE and leaves an unchecked one out
    // altogether. Here "off" is sent explicitly, and it counts as unchecked because it is not
    // exactly "on".
    std::string MustChangePass = "on";
    std::string CannotChangePass = "off";
    std::string NeverExpires = "off";
    std::string Disabled = "off";
};

class CreateUserTest : public UserActionsTest
{
protected:
    // One submission of the creation form, through the router.
    std::string Submit(const CForm& form)
    {
        // Every value is encoded, so a quote, a space or an ampersand in a field stays within that
        // field instead of splitting the query. Selection is fixed at saveuser, which picks the
        // creation among the operations of UserDetailOption.
        return RunGet(extension,
                      "MfcISAPICommand=UserDetailOption&Buffer=" + UrlEncodeValue(form.Buffer) +
                          "&Selection=saveuser&Username=" + UrlEncodeValue(form.Username) +
                          "&Fullname=" + UrlEncodeValue(form.Fullname) +
                          "&Description=" + UrlEncodeValue(form.Description) +
                          "&MustChangePass=" + UrlEncodeValue(form.MustChangePass) +
                          "&CannotChangePass=" + UrlEncodeValue(form.CannotChangePass) +
                          "&NeverExpires=" + UrlEncodeValue(form.NeverExpires) +
                          "&Disabled=" + UrlEncodeValue(form.Disabled))
            .Body;
    }
    // All the rest stays at the defaults of CForm, so an account created this way has
    // PasswordExpired at 1.
    std::string Submit(const std::string& name) { return Submit(CForm{.Username = name}); }

    // The name goes in as the request spelled it, both in the text and as the Selection. The
    // buffer must be the one submitted, since it becomes the Destination.
    static std::string Created(const std::string& name, const std::string& buffer = "UserSelection")
    {
        return MessageScript("Create User", "<BR>The user '" + name + "' has been created.<BR><BR>",
                             name, buffer);
    }
    // Leads to the submitted buffer just as a success does, not to BACK.
    static std::string Exists(const std::string& name, const std::string& buffer = "UserSelection")
    {
        return MessageScript("Create User", "<BR>The user '" + name + "' already exists.<BR><BR>",
                             name, buffer);
    }
    // The destination is fixed, so this fits only submissions that keep the default Buffer.
    static std::string NotAllSet(const std::string& name)
    {
        return MessageScript(
            "Create User",
            "<BR>The user '" + name +
                "' has been created, however not all properties have been set.<BR><BR>",
            name, "UserSelection");
    }
};

TEST_F(CreateUserTest, CreatesAPlainAccountWithTheFormsProperties)
{
    CForm form{.Username = "bob",
               .Buffer = "UserDetail",
               .Fullname = "Bob O'Brien",
               .Description = "Builds <things>"};
    // The script is spelled out instead of built with MessageScript, so the encoding is pinned
    // independently of that helper: a space becomes a plus sign and "<" becomes %3c in lower case.
    EXPECT_EQ(
        Submit(form),
        "<SCRIPT>\r\n"
        "var top = 200;\r\n"
        "var left = 200;\r\n"
        "this.name='Iamtheparentwindow';\r\n"
        "var child = this.open('/v?MfcISAPICommand=MakeDialog&Title=Create+User&Text=%3cBR%3eThe+user+%27bob%27+has+been+created.%3cBR%3e%3cBR%3e&Selection=bob&Destination=UserDetail','confirmdialog', 'directories=0,location=0,menubar=0,width=400,height=150,top=' + top + ',left=' + left);\r\n"
        "</SCRIPT>\r\n");
    const auto bob = store.Read("bob");
    // Stops the test here if the account is missing, before the lines below dereference it.
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->FullName, "Bob O'Brien");
    EXPECT_EQ(bob->Comment, "Builds <things>");
    // Compared for equality, 0x1 | 0x200 = 0x201, so a stray flag fails as surely as a missing
    // one.
    EXPECT_EQ(bob->Flags, UF_SCRIPT | UF_NORMAL_ACCOUNT);
    // "User must change password" is kept here and not in the flags; the default "on" gives 1.
    EXPECT_EQ(bob->PasswordExpired, 1u);
    // No password was set: the account cannot log on yet.
    EXPECT_NE(store.Logon("bob", ""), NERR_Success);
    // A first creation leaves the count at 1; a refusal, or a repeat that is taken, brings it back
    // to 0.
    EXPECT_EQ(extension.CreateSubmitCount.load(), 1);
}

// Each row creates an account of its own and reads it back. The must-change option shows only in
// Expired, the other three only in Flags: "cannot" gives 0x201 | 0x40 = 0x241, and "all" gives
// 0x10243 with Expired at 1.
TEST_F(CreateUserTest, TheOptionsAreWrittenAsTheyArrive)
{
    struct Case
    {
        const char* Name;
        const char* Must;
        const char* Cannot;
        const char* Never;
        const char* Disabled;
        DWORD Flags;
        DWORD Expired;
    } cases[] = {
        {"must", "on", "off", "off", "off", UF_SCRIPT | UF_NORMAL_ACCOUNT, 1},
        {"none", "off", "off", "off", "off", UF_SCRIPT | UF_NORMAL_ACCOUNT, 0},
        {"cannot", "off", "on", "off", "off", UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_PASSWD_CANT_CHANGE,
         0},
        {"never", "off", "off", "on", "off", UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_DONT_EXPIRE_PASSWD,
         0},
        {"disabled", "off", "off", "off", "on", UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_ACCOUNTDISABLE,
         0},
        // A hand-made request can check every box; the form's script alone
        // keeps them apart.
        {"all", "on", "on", "on", "on",
         UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_PASSWD_CANT_CHANGE | UF_DONT_EXPIRE_PASSWD |
             UF_ACCOUNTDISABLE,
         1},
        // Only exactly "on" sets an option.
        {"capitals", "ON", "On", "oN", "ON ", UF_SCRIPT | UF_NORMAL_ACCOUNT, 0},
    };
    for (const Case& c : cases)
    {
        // The creation of the row before left the count at 1; clearing it makes each row a first
        // submission.
        extension.CreateSubmitCount = 0;
        CForm form{.Username = c.Name,
                   .MustChangePass = c.Must,
                   .CannotChangePass = c.Cannot,
                   .NeverExpires = c.Never,
                   .Disabled = c.Disabled};
        EXPECT_EQ(Submit(form), Created(c.Name)) << c.Name;
        const auto user = store.Read(c.Name);
        ASSERT_TRUE(user) << c.Name;
        EXPECT_EQ(user->Flags, c.Flags) << c.Name;
        EXPECT_EQ(user->PasswordExpired, c.Expired) << c.Name;
        EXPECT_EQ(user->FullName, "") << c.Name;
        EXPECT_EQ(user->Comment, "") << c.Name;
    }
}

// The name is checked before the store is asked. The pop-up carries an empty Selection, unlike the
// other refusals, which carry the submitted name.
TEST_F(CreateUserTest, ANameWithABackslashIsRefusedWithoutAStoreCall)
{
    CScriptedBackend& script = store.Script();
    // Starts at 1 so that the 0 expected below shows a reset and not merely an untouched count.
    extension.CreateSubmitCount = 1;
    EXPECT_EQ(Submit("DOMAIN\\bob"),
              MessageScript("Create User", "<BR>The username cannot contain a backslash.<BR><BR>",
                            "", "BACK"));
    EXPECT_EQ(script.Calls(EAccountCall::AddUser), 0u);
    EXPECT_EQ(extension.CreateSubmitCount.load(), 0);
}

TEST_F(CreateUserTest, RefusalsOfTheStoreItself)
{
    // The built-in group name: one name space for users and groups.
    EXPECT_EQ(Submit("Administrators"),
              MessageScript("Create User", "<BR>The group specified already exists.<BR><BR>",
                            "Administrators", "BACK"));
    // A name the store's rules refuse has no message of its own.
    EXPECT_EQ(
        Submit("a*b"),
        MessageScript("Create User", "<BR>An unknown error has occured.<BR><BR>", "a*b", "BACK"));
    // A first submission of an existing name.
    EXPECT_EQ(Submit(CForm{.Username = "administrator", .Buffer = "UserDetail"}),
              Exists("administrator", "UserDetail"));
    // None of the three submissions created anything, so nothing may be left counted.
    EXPECT_EQ(extension.CreateSubmitCount.load(), 0);
}

TEST_F(CreateUserTest, AnOrdinaryAccountIsDeniedAccessAndGoesBackToTheForm)
{
    const AccountTokenPtr carol = store.AddOrdinaryUser("carol", "carol-pass-1");
    // The scope opens only after carol has been added, because from here on the thread acts as
    // carol, who may not create accounts.
    CImpersonationScope asCarol(carol);
    EXPECT_EQ(Submit("bob"),
              MessageScript("Create User", "<BR>Access to create users is denied.<BR><BR>", "bob",
                            "BACK"));
    EXPECT_FALSE(store.Read("bob"));
}

// The add is scripted to fail with each code in turn, so the same name can be submitted in every
// row without ever being created. NERR_UserExists is not in the table because it leads to the
// submitted buffer rather than to BACK.
TEST_F(CreateUserTest, EveryRefusalOfTheAddHasItsMessageAndResetsTheCount)
{
    struct Case
    {
        NET_API_STATUS Code;
        // Compared in full: the text for NERR_NotPrimary ends in one <BR> where the others end in
        // two.
        const char* Text;
    } cases[] = {
        {ERROR_ACCESS_DENIED, "<BR>Access to create users is denied.<BR><BR>"},
        {NERR_GroupExists, "<BR>The group specified already exists.<BR><BR>"},
        {NERR_NotPrimary,
         "<BR>The operation is allowed only on the primary domain controller of the domain.<BR>"},
        {NERR_PasswordTooShort, "<BR>Cannot accept password, try again.<BR><BR>"},
        {NERR_InvalidComputer, "<BR>The computer name cannot be found.<BR><BR>"},
        {NERR_BadUsername, "<BR>An unknown error has occured.<BR><BR>"},
        {NERR_InternalError, "<BR>An unknown error has occured.<BR><BR>"},
    };
    CScriptedBackend& script = store.Script();
    for (const Case& c : cases)
    {
        script.Answer(EAccountCall::AddUser, c.Code);
        // Set again for each row, since the refusal before it cleared the count.
        extension.CreateSubmitCount = 1;
        EXPECT_EQ(Submit("bob"), MessageScript("Create User", c.Text, "bob", "BACK")) << c.Code;
        EXPECT_EQ(extension.CreateSubmitCount.load(), 0) << c.Code;
    }
    // After a refused add the page must not go on to read the account, let alone write its
    // properties.
    EXPECT_EQ(script.Calls(EAccountCall::GetUser), 0u);
}

// A creation is three store calls in a row: add, read, write back. A failure after the add does
// not undo it, so the message says created but not all properties set.
TEST_F(CreateUserTest, AnAccountAddedButNotReadOrWrittenBackStaysAndSaysSo)
{
    CScriptedBackend& script = store.Script();
    script.Answer(EAccountCall::GetUser, NERR_UserNotFound);
    EXPECT_EQ(Submit("bob"), NotAllSet("bob"));
    // With no account data read, there is nothing to write back and the write is not tried.
    EXPECT_EQ(script.Calls(EAccountCall::SetUser), 0u);

    // The read now succeeds, so the failure moves on to the write.
    script.Answer(EAccountCall::GetUser, NERR_Success);
    script.Answer(EAccountCall::SetUser, ERROR_ACCESS_DENIED);
    extension.CreateSubmitCount = 0;
    EXPECT_EQ(Submit("carl"), NotAllSet("carl"));
    // A creation with properties missing counts just like a complete one.
    EXPECT_EQ(extension.CreateSubmitCount.load(), 1);
}

// The first submission adds bob and sets the count to 1. The second finds the name taken but is
// the repeat of that creation, so it writes its own properties over the first ones, reports
// success and returns the count to 0. The third has no creation left to repeat and changes
// nothing.
TEST_F(CreateUserTest, TheSameNewNameTwiceIsCreatedTwiceAThirdTimeExists)
{
    EXPECT_EQ(Submit(CForm{.Username = "bob", .Fullname = "First"}), Created("bob"));
    EXPECT_EQ(extension.CreateSubmitCount.load(), 1);
    // Differs from the first in two properties, so the checks below can tell a rewritten account
    // from one merely reported as created: PasswordExpired must go from 1 to 0.
    EXPECT_EQ(Submit(CForm{.Username = "bob", .Fullname = "Second", .MustChangePass = "off"}),
              Created("bob"));
    EXPECT_EQ(extension.CreateSubmitCount.load(), 0);
    const auto bob = store.Read("bob");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->FullName, "Second");
    EXPECT_EQ(bob->PasswordExpired, 0u);

    EXPECT_EQ(Submit(CForm{.Username = "bob", .Fullname = "Third"}), Exists("bob"));
    EXPECT_EQ(store.Read("bob")->FullName, "Second");
    EXPECT_EQ(extension.CreateSubmitCount.load(), 0);
}

// "BOB" is taken as the repeat of "bob" and updates that same account, while the message keeps the
// spelling of the request.
TEST_F(CreateUserTest, TheRepeatMatchesTheNameAsTheStoreDoesWithoutRegardToCase)
{
    EXPECT_EQ(Submit("bob"), Created("bob"));
    EXPECT_EQ(Submit(CForm{.Username = "BOB", .Fullname = "Again"}), Created("BOB"));
    EXPECT_EQ(store.Read("bob")->FullName, "Again");
}

TEST_F(CreateUserTest, AfterACreationAnAccountThatExistedBeforeIsLeftUntouched)
{
    // The fault this guards against: the second submission after any
    // creation used to overwrite whatever account it named, checking "must
    // change password" on the Administrator, and report it as created.
    const auto before = store.Read("Administrator");
    ASSERT_TRUE(before);
    // Added straight to the store and not through the form, so there is no form creation for a
    // later submission to repeat.
    ASSERT_EQ(store.AddUser("carol"), NERR_Success);

    EXPECT_EQ(Submit("bob"), Created("bob"));
    // The count is 1 at this point, left by bob. It must not be enough to make this a repeat,
    // because the name is a different one.
    EXPECT_EQ(Submit(CForm{.Username = "Administrator", .Fullname = "Taken over"}),
              Exists("Administrator"));
    EXPECT_EQ(extension.CreateSubmitCount.load(), 0);

    // Brings the count to 1 again, so carol is tried under the same conditions as the
    // Administrator.
    EXPECT_EQ(Submit("dave"), Created("dave"));
    EXPECT_EQ(Submit(CForm{.Username = "carol", .Description = "Taken over"}), Exists("carol"));

    const auto after = store.Read("Administrator");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->FullName, before->FullName);
    EXPECT_EQ(after->Comment, before->Comment);
    EXPECT_EQ(after->Flags, before->Flags);
    // The submission carried the default "on", so a write would have left 1 here.
    EXPECT_EQ(after->PasswordExpired, 0u);
    EXPECT_EQ(store.Read("carol")->Comment, "");
}

// The web server tells a repeat: the same logged-on account, the same name,
// once, seconds after its own creation (the record's own tests hold the
// window and the other accounts).
TEST_F(CreateUserTest, ARepeatIsTakenOnceAndOnlyWhenTheServerSaysSo)
{
    const std::string unknown =
        MessageScript("Create User", "<BR>An unknown error has occured.<BR><BR>", "a*b", "BACK");
    EXPECT_EQ(Submit("bob"), Created("bob"));
    // A refusal in between clears the count, yet the next submission of bob is still taken as a
    // repeat: the server's record decides, not the count.
    EXPECT_EQ(Submit("a*b"), unknown);
    EXPECT_EQ(Submit(CForm{.Username = "bob", .Fullname = "Again"}), Created("bob"));
    // The repeat above used up the record of bob's creation, so the same name is now an ordinary
    // existing account.
    EXPECT_EQ(Submit(CForm{.Username = "bob", .Fullname = "Third"}), Exists("bob"));
    EXPECT_EQ(store.Read("bob")->FullName, "Again");

    // A server that keeps no record: an existing account is never touched.
    FakeRequest::ServerCreations = nullptr;
    EXPECT_EQ(Submit("carol"), Created("carol"));
    // Sent right after carol's own creation, which with a record would have been taken as a
    // repeat.
    EXPECT_EQ(Submit(CForm{.Username = "carol", .Fullname = "Overwritten"}), Exists("carol"));
    EXPECT_EQ(store.Read("carol")->FullName, "");
}
} // namespace
