// The router of the detail and create forms ("UserDetailOption"): which
// action word leads where, through the whole request.
#include "tests/support/PageRequest.h"
#include "tests/support/ScriptedBackend.h"
#include "tests/users/TestAccounts.h"
#include "tests/users/UserPages.h"
#include "users/CreateUserPage.h"

#include <gtest/gtest.h>

namespace
{
// Sends whole UserDetailOption requests through the extension and compares each answer with a page
// or launch script built by the shared helpers. Send fixes the user name to jsmith and varies the
// action word, the further form fields and Buffer; the creation tests write their own query. What
// an action did is read back from the fixture's store, while the scripted backend counts account
// calls or refuses them. The submit counter lives in the extension, so it carries over from one
// request to the next within a test but not between tests.
const std::string kNoScriptPage =
    FullPage("JavaScript not enabled",
             "<CENTER><P>Unable to process request, JavaScript must be enabled.</P>\r\n"
             "<P>Please enable JavaScript and click your 'back' to continue.</P></CENTER>\r\n");
// MessageScript writes the path "/v", so this text and the next fit only an extension whose path
// is the one the fixture sets.
const std::string kUnderConstruction = MessageScript(
    "Under Construction", "<BR>This area is currently under construction.<BR><BR>", "", "BACK");
const std::string kUnrecognised = MessageScript(
    "Unrecognised request", "<BR>Unable to recognise the request made.<BR><BR>", "", "BACK");

class UserDetailOption : public UserActionsTest
{
protected:
    // The detail form as the browser sends it for jsmith, with Buffer
    // "UserDetail" unless told otherwise.
    PageResponse Send(const std::string& selection, const std::string& more = "",
                      const std::string& buffer = "UserDetail")
    {
        // Only the word is encoded. Buffer and the further fields go in as they are, so the latter
        // must begin with '&' and be encoded already, as in "&Fullname=John+Smith".
        return RunGet(extension, "MfcISAPICommand=UserDetailOption&Buffer=" + buffer +
                                     "&Selection=" + UrlEncodeValue(selection) +
                                     "&Username=jsmith" + more);
    }
};

TEST_F(UserDetailOption, EachWordLeadsToItsAction)
{
    // One account serves all the words, which works because none of them removes it: "delete" only
    // asks for confirmation.
    AddAccount(CTestAccount("jsmith", "John Smith", "Accounts"));
    struct Case
    {
        const char* Word;
        std::string Response;
    } cases[] = {
        {"VOID", kNoScriptPage},
        {"save", MessageScript("Create User", "<BR>The user 'jsmith' has been modified.<BR><BR>",
                               "jsmith", "UserDetail")},
        {"create",
         FullPage("Create user profile", CCreateUserPage::BuildCreateForm("/v", "UserDetail"))},
        {"delete", DialogScript("MakeConfirm", "/v", "Confirm Delete",
                                "<BR>Are you sure you want to delete 'jsmith'?<BR><BR>", "jsmith",
                                "DeleteUser")},
        {"hours", kUnderConstruction},
        {"groups", kUnderConstruction},
        {"account", kUnderConstruction},
        {"logonto", kUnderConstruction},
        {"password", DialogScript("MakePassword", "/v", "Change Password",
                                  "Please enter the new password:", "jsmith", "ChangePassword")},
        {"dialin", kUnderConstruction},
        {"profile", kUnderConstruction},
    };
    for (const Case& c : cases)
    {
        // The form repeats the full name and description the account already has, so "save" leaves
        // these two as they were for the words after it.
        const PageResponse page = Send(c.Word, "&Fullname=John+Smith&Description=Accounts");
        EXPECT_EQ(page.StatusLine, "200 OK") << c.Word;
        EXPECT_EQ(page.Body, c.Response) << c.Word;
    }
    // The account has outlived "delete"; only the confirmed DeleteUser dialog would lead on to a
    // removal.
    ASSERT_TRUE(store.Read("jsmith"));
}

TEST_F(UserDetailOption, AnyOtherWordIsUnrecognisedAndTouchesNoAccount)
{
    // Taken before the first request, so that the counts at the end cover every word of the list.
    CScriptedBackend& backend = store.Script();
    // The word must match as a whole and in its exact case: "saveuserx" is not "saveuser", and
    // lower-case "void" is not the no-script marker. The blanks in "save " and " save" are encoded
    // by Send and therefore reach the router. An empty word is still a word and gets the message,
    // not a 400.
    for (const char* word : {"", "Save", "SAVE", "Delete", "PASSWORD", "void", "Void", "save ",
                             " save", "saveuserx", "Hours", "nothing"})
        EXPECT_EQ(Send(word).Body, kUnrecognised) << '"' << word << '"';
    for (EAccountCall call : {EAccountCall::GetUser, EAccountCall::SetUser, EAccountCall::AddUser,
                              EAccountCall::DeleteUser})
        EXPECT_EQ(backend.Calls(call), 0u);
}

TEST_F(UserDetailOption, TheAreasWithoutFunctionReadNoAccount)
{
    CScriptedBackend& backend = store.Script();
    // The bodies are checked in the test of all words; here only the zero counts matter, since a
    // page alone would not show that an account had been read on the way.
    for (const char* word : {"hours", "groups", "account", "logonto", "dialin", "profile", "VOID"})
        Send(word);
    EXPECT_EQ(backend.Calls(EAccountCall::GetUser), 0u);
    EXPECT_EQ(backend.Calls(EAccountCall::SetUser), 0u);
}

TEST_F(UserDetailOption, TheActionsNameTheAccountOfUsernameNotOfBuffer)
{
    AddAccount(CTestAccount("jsmith"));
    // Both accounts exist, so a router that took the name from Buffer would find "other" and act
    // on it instead of failing by chance.
    AddAccount(CTestAccount("other"));
    EXPECT_EQ(Send("delete", "", "other").Body,
              DialogScript("MakeConfirm", "/v", "Confirm Delete",
                           "<BR>Are you sure you want to delete 'jsmith'?<BR><BR>", "jsmith",
                           "DeleteUser"));
    EXPECT_EQ(Send("password", "", "other").Body,
              DialogScript("MakePassword", "/v", "Change Password",
                           "Please enter the new password:", "jsmith", "ChangePassword"));
    // Unlike the two dialogs, this word writes at once, so both accounts are read back: one must
    // have changed and the other must not.
    Send("save", "&Fullname=Changed", "other");
    EXPECT_EQ(store.Read("jsmith")->FullName, "Changed");
    EXPECT_EQ(store.Read("other")->FullName, "");
}

TEST_F(UserDetailOption, CreateHandsBufferOnToTheForm)
{
    // The value differs from Send's default, so a form with "UserDetail" fixed in it would not
    // pass.
    EXPECT_EQ(
        Send("create", "", "UserSelection").Body,
        FullPage("Create user profile", CCreateUserPage::BuildCreateForm("/v", "UserSelection")));
}

TEST_F(UserDetailOption, SaveUserCountsTheSubmissionAroundTheCreation)
{
    // The name is appended without encoding, so it has to be plain letters or digits.
    const auto submit = [&](const std::string& name)
    {
        return RunGet(extension, "MfcISAPICommand=UserDetailOption&Buffer=UserSelection"
                                 "&Selection=saveuser&Username=" +
                                     name + "&MustChangePass=on")
            .Body;
    };
    const std::string created = MessageScript(
        "Create User", "<BR>The user 'amy' has been created.<BR><BR>", "amy", "UserSelection");
    EXPECT_EQ(submit("amy"), created);
    // One submission stays counted after the first creation. The repeat gets the same answer
    // although amy exists by then, and ends with the count at 0.
    EXPECT_EQ(extension.CreateSubmitCount.load(), 1);
    // The same form sent again is taken as the same creation; then the
    // counter starts over.
    EXPECT_EQ(submit("amy"), created);
    EXPECT_EQ(extension.CreateSubmitCount.load(), 0);
    // With the count back at 0 this is a new creation, and it meets the amy that the first
    // submission made. The refusal leaves the count at 0, not at 1.
    EXPECT_EQ(submit("amy"),
              MessageScript("Create User", "<BR>The user 'amy' already exists.<BR><BR>", "amy",
                            "UserSelection"));
    EXPECT_EQ(extension.CreateSubmitCount.load(), 0);
}

TEST_F(UserDetailOption, ARefusedCreationLeavesTheCounterAtZero)
{
    // A refused add resets the counter inside the creation; a count that
    // stands at 2 afterwards is reset by the router.
    store.Script().Answer(EAccountCall::AddUser, NERR_NotPrimary);
    // Starting from 5 makes the reset visible: one more submission would give 6, which the
    // router's check for 2 passes over, so 0 can only come from the refused creation.
    extension.CreateSubmitCount = 5;
    RunGet(extension, "MfcISAPICommand=UserDetailOption&Buffer=UserSelection&Selection=saveuser"
                      "&Username=amy");
    EXPECT_EQ(extension.CreateSubmitCount.load(), 0);
}

TEST_F(UserDetailOption, TheUncheckedBoxesTakeTheirDefaultOff)
{
    AddAccount(CTestAccount("jsmith").WithFlags(UF_SCRIPT | UF_NORMAL_ACCOUNT |
                                                UF_PASSWD_CANT_CHANGE | UF_ACCOUNTDISABLE));
    // A browser sends nothing for an unchecked box. The two missing boxes must therefore clear
    // UF_PASSWD_CANT_CHANGE and UF_ACCOUNTDISABLE, which the account was added with.
    Send("save", "&MustChangePass=on");
    const auto saved = store.Read("jsmith");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->PasswordExpired, 1u);
    EXPECT_EQ(saved->Flags, UF_SCRIPT | UF_NORMAL_ACCOUNT);
    // An empty value keeps the default too.
    Send("save", "&MustChangePass=&Disabled=on");
    // The 1 from the save before is gone: each save writes the boxes as this form gives them and
    // does not add to what is stored.
    EXPECT_EQ(store.Read("jsmith")->PasswordExpired, 0u);
    EXPECT_EQ(store.Read("jsmith")->Flags, UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_ACCOUNTDISABLE);
}

TEST_F(UserDetailOption, BufferAndSelectionAreRequired)
{
    // It is the absence of the parameter that gives 400; a Selection that is there but empty is
    // answered with a page.
    EXPECT_EQ(RunGet(extension, "MfcISAPICommand=UserDetailOption&Selection=save").Status, 400u);
    EXPECT_EQ(RunGet(extension, "MfcISAPICommand=UserDetailOption&Buffer=UserDetail").Status, 400u);
}
} // namespace
