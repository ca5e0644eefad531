// Bytes that are not UTF-8, under the UTF-8 code page: every action that
// hands them to the account store gets ERROR_INVALID_PARAMETER and says so
// in its pop-up, and the store keeps what it had. The same bytes under
// windows-1252 are Latin-1 letters and are stored.
#include "tests/support/CodePageScope.h"
#include "tests/support/PageRequest.h"
#include "tests/users/TestAccounts.h"
#include "tests/users/UserPages.h"

#include <gtest/gtest.h>

namespace
{
constexpr const char* kUnknownError = "<BR>An unknown error has occured.<BR><BR>";

// Not UTF-8: a Latin-1 letter, an overlong slash, an encoded surrogate, a
// sequence cut short before a quote.
const std::string kIllFormed[] = {"caf\xE9", "a\xC0\xAF", "\xED\xA0\x80", "x\xE2\x82'"};

class IllFormedText : public UserActionsTest
{
protected:
    CCodePageScope m_utf8{EAnsiCodePage::Utf8};

    PageResponse Save(const std::string& name, const std::string& fullName,
                      const std::string& description)
    {
        return RunGet(extension, "MfcISAPICommand=UserDetailOption&Buffer=UserDetail"
                                 "&Selection=save&Username=" +
                                     UrlEncodeValue(name) +
                                     "&Fullname=" + UrlEncodeValue(fullName) +
                                     "&Description=" + UrlEncodeValue(description));
    }
    PageResponse Create(const std::string& name, const std::string& fullName)
    {
        return RunGet(extension, "MfcISAPICommand=UserDetailOption&Buffer=UserSelection"
                                 "&Selection=saveuser&Username=" +
                                     UrlEncodeValue(name) +
                                     "&Fullname=" + UrlEncodeValue(fullName) + "&Description=");
    }
    static DWORD AccountCount()
    {
        LPBYTE buffer = nullptr;
        DWORD read = 0;
        DWORD total = 0;
        EXPECT_EQ(NetUserEnum(nullptr, 0, 0, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr),
                  NERR_Success);
        NetApiBufferFree(buffer);
        return total;
    }
    PageResponse Detail(const std::string& name)
    {
        return RunGet(extension,
                      "MfcISAPICommand=UserDetail&Buffer=&Selection=" + UrlEncodeValue(name));
    }
};

TEST_F(IllFormedText, ASaveIsRefusedAndChangesNothing)
{
    AddAccount(CTestAccount("jsmith", "Old Name", "Old description"));
    const std::string refused = MessageScript("Create User", kUnknownError, "jsmith", "UserDetail");
    for (const std::string& bytes : kIllFormed)
    {
        EXPECT_EQ(Save("jsmith", bytes, "fine").Body, refused) << bytes;
        EXPECT_EQ(Save("jsmith", "fine", bytes).Body, refused) << bytes;
        const auto kept = store.Read("jsmith");
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->FullName, "Old Name");
        EXPECT_EQ(kept->Comment, "Old description");
    }
}

TEST_F(IllFormedText, ANameNamesNoAccount)
{
    for (const std::string& bytes : kIllFormed)
    {
        // The creation says its refusal and goes back to the form.
        EXPECT_EQ(Create(bytes, "").Body,
                  MessageScript("Create User", kUnknownError, bytes, "BACK"))
            << bytes;
        EXPECT_EQ(Detail(bytes).Body,
                  DialogScript("MakeDialog", "/v", "Internal Error",
                               "<BR>An error has occured getting user detail.<BR><BR>", "",
                               "UserSelection"))
            << bytes;
    }
    EXPECT_EQ(AccountCount(), 2u); // the built-in two
}

// The account is added by its name alone before its properties are written
// (as the form's creation always goes): a full name the store refuses leaves
// the account without it, and the pop-up says so.
TEST_F(IllFormedText, ACreationWithABadFullNameKeepsTheAccountAndSaysSo)
{
    EXPECT_EQ(Create("newbie", "caf\xE9").Body,
              MessageScript("Create User",
                            "<BR>The user 'newbie' has been created, however not all properties "
                            "have been set.<BR><BR>",
                            "newbie", "UserSelection"));
    const auto created = store.Read("newbie");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->FullName, "");
}

TEST_F(IllFormedText, UnderWindows1252TheSameBytesAreLetters)
{
    CCodePageScope windows1252(EAnsiCodePage::Windows1252);
    AddAccount(CTestAccount("jsmith", "Old Name", "Old description"));
    EXPECT_EQ(Save("jsmith", "caf\xE9", "\x93q\x94 \x96").Body,
              MessageScript("Create User", "<BR>The user 'jsmith' has been modified.<BR><BR>",
                            "jsmith", "UserDetail"));
    const auto saved = store.Read("jsmith");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->FullName, "caf\xE9");
    EXPECT_EQ(saved->Comment, "\x93q\x94 \x96");
    CCodePageScope utf8(EAnsiCodePage::Utf8);
    EXPECT_EQ(store.Read("jsmith")->Comment, "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93");
}
} // namespace
