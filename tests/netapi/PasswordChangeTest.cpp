// An account's own change of its password (NetUserChangePassword): proved
// by the old password alone, also for an account that must change it and so
// cannot log on; afterwards the new password logs on and the old one not.
#include "tests/netapi/AccountApiTest.h"

#include <unistd.h>

namespace
{
using CPasswordChangeTest = CAccountApiTest;

NET_API_STATUS Logon(const std::u16string& name, const std::u16string& password)
{
    AccountTokenPtr token;
    return LogonAccount(name, password, token);
}

// Marks "must change" the way the detail page does.
NET_API_STATUS MarkMustChange(const std::u16string& name)
{
    CApiBuffer buffer;
    std::optional<USER_INFO_3> user = ReadUser3(name, buffer);
    if (!user)
        return NERR_UserNotFound;
    user->usri3_flags &= ~UF_DONT_EXPIRE_PASSWD;
    user->usri3_password_expired = 1;
    return NetUserSetInfo(nullptr, name.c_str(), 3, reinterpret_cast<LPBYTE>(&*user), nullptr);
}

TEST_P(CPasswordChangeTest, TheOldPasswordProvesTheChangeAndMustChangeEnds)
{
    // Unique on a domain that other runs share.
    std::u16string name = u"chg";
    for (char c : std::to_string(::getpid()))
        name += static_cast<char16_t>(c);
    const std::u16string oldPassword = GoodPassword();
    const std::u16string newPassword = u"N3w-" + GoodPassword();
    ASSERT_EQ(AddUser(name, oldPassword.c_str()), NERR_Success);
    ASSERT_EQ(MarkMustChange(name), NERR_Success);
    ASSERT_EQ(Logon(name, oldPassword), ERROR_PASSWORD_MUST_CHANGE);

    // None of the calls acts as anybody: the old password is the proof.
    m_scope.reset();
    if (GetParam().limits.ownPasswordChangeUnsupported)
    {
        EXPECT_EQ(
            NetUserChangePassword(nullptr, name.c_str(), oldPassword.c_str(), newPassword.c_str()),
            ERROR_NOT_SUPPORTED);
        EXPECT_EQ(Logon(name, oldPassword), ERROR_PASSWORD_MUST_CHANGE);
        m_scope = std::make_unique<CImpersonationScope>(m_admin);
        EXPECT_EQ(NetUserDel(nullptr, name.c_str()), NERR_Success);
        return;
    }
    const std::u16string tooShort(m_store->MinPasswordLength() - 1, u'x');
    const struct
    {
        const char* what;
        std::u16string user;
        std::u16string oldOne;
        std::u16string newOne;
        NET_API_STATUS result;
    } refusals[] = {
        {"wrong old password", name, u"Not-" + oldPassword, newPassword, ERROR_INVALID_PASSWORD},
        {"unknown account", name + u"x", oldPassword, newPassword, ERROR_INVALID_PASSWORD},
        {"new one too short", name, oldPassword, tooShort, NERR_PasswordTooShort},
    };
    for (const auto& r : refusals)
    {
        EXPECT_EQ(
            NetUserChangePassword(nullptr, r.user.c_str(), r.oldOne.c_str(), r.newOne.c_str()),
            r.result)
            << r.what;
    }
    EXPECT_EQ(Logon(name, oldPassword), ERROR_PASSWORD_MUST_CHANGE);
    EXPECT_EQ(NetUserChangePassword(u"\\\\elsewhere", name.c_str(), oldPassword.c_str(),
                                    newPassword.c_str()),
              NERR_InvalidComputer);

    ASSERT_EQ(
        NetUserChangePassword(nullptr, name.c_str(), oldPassword.c_str(), newPassword.c_str()),
        NERR_Success);
    EXPECT_EQ(Logon(name, newPassword), NERR_Success);
    EXPECT_EQ(Logon(name, oldPassword), ERROR_LOGON_FAILURE);

    m_scope = std::make_unique<CImpersonationScope>(m_admin);
    CApiBuffer buffer;
    std::optional<USER_INFO_3> user = ReadUser3(name, buffer);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->usri3_password_expired, 0u);
    EXPECT_EQ(NetUserDel(nullptr, name.c_str()), NERR_Success);
}

INSTANTIATE_TEST_SUITE_P(Backends, CPasswordChangeTest, ::testing::ValuesIn(ConformanceBackends()),
                         BackendName);

} // namespace
