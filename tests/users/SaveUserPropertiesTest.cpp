// Saving an account's properties: the "save" action of the detail form,
// through the router, against the embedded database.
#include "platform/netapi/Identity.h"
#include "tests/support/PageRequest.h"
#include "tests/support/ScriptedBackend.h"
#include "tests/users/TestAccounts.h"
#include "tests/users/UserPages.h"

#include <gtest/gtest.h>

namespace
{
// The flags that a save with no box ticked leaves on an ordinary account; the cases below add
// their option bits to it.
constexpr DWORD kPlain = UF_SCRIPT | UF_NORMAL_ACCOUNT;

class SaveUserProperties : public UserActionsTest
{
protected:
    // The detail form's "save" for name; fields holds the form's other pairs,
    // encoded.
    PageResponse Save(const std::string& name, const std::string& fields = "")
    {
        // The name is encoded here, but fields is appended as it is, so it must start with an
        // ampersand and bring encoded values. An empty fields matches a form in which no box is
        // ticked, because browsers leave unticked boxes out of the request.
        return RunGet(extension, "MfcISAPICommand=UserDetailOption&Buffer=UserDetail"
                                 "&Selection=save&Username=" +
                                     UrlEncodeValue(name) + fields);
    }

    static std::string Outcome(const std::string& name, const std::string& text)
    {
        // The dialog's title is Create User for a save as well, whether it succeeds or is refused,
        // and it leads back to the detail page of the same user.
        return MessageScript("Create User", text, name, "UserDetail");
    }
    static std::string Modified(const std::string& name)
    {
        return Outcome(name, "<BR>The user '" + name + "' has been modified.<BR><BR>");
    }
};

TEST_F(SaveUserProperties, WritesTheFormsValuesAndReportsTheModification)
{
    // The old texts differ from the ones sent, so a value that was not written would show.
    AddAccount(CTestAccount("jsmith", "Old Name", "Old description"));
    EXPECT_EQ(Save("jsmith", "&Fullname=John+Smith&Description=Accounts&NeverExpires=on").Body,
              Modified("jsmith"));
    const auto saved = store.Read("jsmith");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->FullName, "John Smith");
    EXPECT_EQ(saved->Comment, "Accounts");
    EXPECT_EQ(saved->Flags, kPlain | UF_DONT_EXPIRE_PASSWD);
    // MustChangePass was not sent, which means no forced change at the next logon.
    EXPECT_EQ(saved->PasswordExpired, 0u);
}

TEST_F(SaveUserProperties, TheOptionsAsTheFormSendsThem)
{
    // Flags and PasswordExpired are the complete values expected after the save, not just the bits
    // that changed. Must-change is kept apart because it is stored in PasswordExpired and not as a
    // flag. In the last case on+ decodes to "on" with a space after it and %20on to one with a
    // space before it; neither equals on, so both options end up cleared.
    struct Case
    {
        const char* Fields;
        DWORD Flags;
        DWORD PasswordExpired;
    } cases[] = {
        {"", kPlain, 0},
        {"&MustChangePass=on", kPlain, 1},
        {"&CannotChangePass=on", kPlain | UF_PASSWD_CANT_CHANGE, 0},
        {"&NeverExpires=on", kPlain | UF_DONT_EXPIRE_PASSWD, 0},
        {"&Disabled=on", kPlain | UF_ACCOUNTDISABLE, 0},
        // Without the page's scripts both may arrive; both are written.
        {"&MustChangePass=on&CannotChangePass=on", kPlain | UF_PASSWD_CANT_CHANGE, 1},
        {"&MustChangePass=on&CannotChangePass=on&NeverExpires=on&Disabled=on",
         kPlain | UF_PASSWD_CANT_CHANGE | UF_DONT_EXPIRE_PASSWD | UF_ACCOUNTDISABLE, 1},
        // Only the exact small "on" counts.
        {"&MustChangePass=ON&CannotChangePass=On&NeverExpires=off&Disabled=yes", kPlain, 0},
        {"&MustChangePass=on+&Disabled=%20on", kPlain, 0},
    };
    for (const Case& c : cases)
    {
        // Every option set before, so that each clearing shows.
        AddAccount(CTestAccount("opt")
                       .WithFlags(kPlain | UF_PASSWD_CANT_CHANGE | UF_DONT_EXPIRE_PASSWD |
                                  UF_ACCOUNTDISABLE)
                       .MustChangePassword());
        EXPECT_EQ(Save("opt", c.Fields).Body, Modified("opt")) << c.Fields;
        const auto saved = store.Read("opt");
        ASSERT_TRUE(saved) << c.Fields;
        EXPECT_EQ(saved->Flags, c.Flags) << c.Fields;
        EXPECT_EQ(saved->PasswordExpired, c.PasswordExpired) << c.Fields;
        // The next round creates an account of the same name, so this one has to go first.
        RemoveAccount("opt");
    }
}

TEST_F(SaveUserProperties, UfScriptIsSetAndTheBitsTheFormDoesNotShowAreKept)
{
    // The account starts without UF_SCRIPT and with a bit that has no box in the form. A save that
    // built the flags from the form alone would lose UF_HOMEDIR_REQUIRED.
    AddAccount(CTestAccount("kept").WithFlags(UF_NORMAL_ACCOUNT | UF_HOMEDIR_REQUIRED));
    EXPECT_EQ(Save("kept").Body, Modified("kept"));
    EXPECT_EQ(store.Read("kept")->Flags, UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_HOMEDIR_REQUIRED);
}

TEST_F(SaveUserProperties, EmptyValuesClearTheFullNameAndDescription)
{
    AddAccount(CTestAccount("jsmith", "John Smith", "Accounts"));
    // Both fields are present but empty, which is a request to clear the texts and not to leave
    // them alone.
    EXPECT_EQ(Save("jsmith", "&Fullname=&Description=").Body, Modified("jsmith"));
    EXPECT_EQ(store.Read("jsmith")->FullName, "");
    EXPECT_EQ(store.Read("jsmith")->Comment, "");
}

TEST_F(SaveUserProperties, ValuesAreStoredAsSentAndTheNameReportedAsTheRequestGaveIt)
{
    AddAccount(CTestAccount("o'neil&co"));
    // The request spells the stored name in capitals and still finds the account. The message
    // repeats the capitals, while the account keeps its own name.
    EXPECT_EQ(Save("O'NEIL&CO", "&Fullname=" + UrlEncodeValue("Tom \"T\" <b>") +
                                    "&Description=" + UrlEncodeValue("a&b 'c'"))
                  .Body,
              Modified("O'NEIL&CO"));
    // Quotes, angle brackets and ampersands are stored as plain characters; escaping belongs to
    // the pages that show them.
    EXPECT_EQ(store.Read("o'neil&co")->FullName, "Tom \"T\" <b>");
    EXPECT_EQ(store.Read("o'neil&co")->Comment, "a&b 'c'");
}

TEST_F(SaveUserProperties, AnAccountThatCannotBeReadIsNotWritten)
{
    const std::string readFailed =
        MessageScript("Internal Error", "<BR>An error has occured getting user detail.<BR><BR>", "",
                      "UserSelection");
    CScriptedBackend& backend = store.Script();
    // The first read fails by itself, as no such account exists; the second is made to fail by the
    // scripted answer. Both give the same dialog.
    EXPECT_EQ(Save("nobody", "&Fullname=x").Body, readFailed);
    backend.Answer(EAccountCall::GetUser, ERROR_ACCESS_DENIED);
    EXPECT_EQ(Save("Administrator", "&Fullname=x").Body, readFailed);
    // Covers both requests: after a failed read there are no current values to change, so no write
    // may follow.
    EXPECT_EQ(backend.Calls(EAccountCall::SetUser), 0u);
}

TEST_F(SaveUserProperties, EveryRefusalOfTheWriteHasItsText)
{
    // The texts are close to those of the password change but not equal, for example "resolving
    // the computer" here, so the two tables cannot be shared. The last three codes have no text of
    // their own and fall back to the unknown error.
    struct Case
    {
        NET_API_STATUS Code;
        const char* Text;
    } cases[] = {
        {ERROR_ACCESS_DENIED, "<BR>Access is denied.<BR><BR>"},
        {NERR_InvalidComputer, "<BR>An error has occured resolving the computer.<BR><BR>"},
        {NERR_NotPrimary,
         "<BR>The operation can only be performed on a primary domain controller.<BR><BR>"},
        {NERR_SpeGroupOp, "<BR>The operation cannot be performed on this group.<BR><BR>"},
        {NERR_LastAdmin,
         "<BR>The operation cannot be performed on the last Administrator account.<BR><BR>"},
        {NERR_BadPassword, "<BR>The password entered is invalid.<BR><BR>"},
        {NERR_PasswordTooShort, "<BR>The password entered is too short.<BR><BR>"},
        {NERR_UserNotFound, "<BR>Unable to find the user.<BR><BR>"},
        {NERR_InternalError, "<BR>An unknown error has occured.<BR><BR>"},
        {NERR_UserExists, "<BR>An unknown error has occured.<BR><BR>"},
        {ERROR_MORE_DATA, "<BR>An unknown error has occured.<BR><BR>"},
    };
    AddAccount(CTestAccount("jsmith", "Kept"));
    CScriptedBackend& backend = store.Script();
    for (const Case& c : cases)
    {
        backend.Answer(EAccountCall::SetUser, c.Code);
        EXPECT_EQ(Save("jsmith", "&Fullname=Changed").Body, Outcome("jsmith", c.Text)) << c.Code;
    }
    // None of the refused saves may have left its new name behind.
    EXPECT_EQ(store.Read("jsmith")->FullName, "Kept");
}

TEST_F(SaveUserProperties, TheStoresOwnRefusals)
{
    // An ordinary account may read but not write.
    AddAccount(CTestAccount("jsmith", "Kept"));
    {
        // The inner block limits the impersonation to this one save, so the read after it runs
        // under the test's own identity again. The account is created while the scope's argument
        // is evaluated, before the impersonation begins.
        const CImpersonationScope plain(store.AddOrdinaryUser("plain", "Plain-pass-1"));
        EXPECT_EQ(Save("jsmith", "&Fullname=Changed").Body,
                  Outcome("jsmith", "<BR>Access is denied.<BR><BR>"));
    }
    EXPECT_EQ(store.Read("jsmith")->FullName, "Kept");
    // The only enabled administrator cannot be disabled.
    EXPECT_EQ(Save("Administrator", "&Disabled=on&NeverExpires=on").Body,
              Outcome("Administrator", "<BR>The operation cannot be performed on the last "
                                       "Administrator account.<BR><BR>"));
    // The refusal must leave the administrator enabled.
    EXPECT_EQ(store.Read("Administrator")->Flags & UF_ACCOUNTDISABLE, 0u);
}

class SaveUnlock : public SaveUserProperties
{
protected:
    // Locks the account by real failed logons instead of setting the flag. The check with the
    // right password proves that the lock-out is in force, and UF_LOCKOUT shows that a read
    // reports it.
    void SetUp() override
    {
        store.AddOrdinaryUser("locked", "Right-pass-1");
        for (unsigned attempt = 0; attempt < kTestLockoutThreshold; ++attempt)
            store.Logon("locked", "wrong-one");
        ASSERT_EQ(store.Logon("locked", "Right-pass-1"), ERROR_ACCOUNT_LOCKED_OUT);
        ASSERT_NE(store.Read("locked")->Flags & UF_LOCKOUT, 0u);
    }
};

TEST_F(SaveUnlock, ClearingTheBoxUnlocksTheAccount)
{
    // No LockedOut pair is sent, which is how a cleared box arrives, so the save removes the
    // lock-out.
    EXPECT_EQ(Save("locked").Body, Modified("locked"));
    EXPECT_EQ(store.Read("locked")->Flags, kPlain);
    EXPECT_EQ(store.Logon("locked", "Right-pass-1"), NERR_Success);
}

TEST_F(SaveUnlock, KeepingTheBoxKeepsTheLockOut)
{
    // The new full name shows that the save took place and that the lock-out was kept by it, not
    // by a refused write.
    EXPECT_EQ(Save("locked", "&LockedOut=on&Fullname=Still").Body, Modified("locked"));
    const auto saved = store.Read("locked");
    EXPECT_EQ(saved->FullName, "Still");
    EXPECT_NE(saved->Flags & UF_LOCKOUT, 0u);
    EXPECT_EQ(store.Logon("locked", "Right-pass-1"), ERROR_ACCOUNT_LOCKED_OUT);
}

TEST_F(SaveUserProperties, TheBoxOfAnAccountNotLockedOutLocksNothing)
{
    AddAccount(CTestAccount("free"));
    // Ticking the box can only preserve an existing lock-out. Here the account is not locked, so
    // the flags stay at the plain set.
    EXPECT_EQ(Save("free", "&LockedOut=on").Body, Modified("free"));
    EXPECT_EQ(store.Read("free")->Flags, kPlain);
}
} // namespace
