// "User cannot change password" on the domain: written and read as the
// account's security descriptor, and in force at the controller, which
// refuses the account's own change of its password while it is set.
#include "tests/samba/SambaDomainFixture.h"

#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>

namespace
{
std::optional<USER_INFO_3> Read3(const std::u16string& name, CBuffer& buffer)
{
    if (NetUserGetInfo(nullptr, name.c_str(), 3, buffer.Out()) != NERR_Success)
        return std::nullopt;
    return *buffer.As<USER_INFO_3>();
}

// The detail page's save: read, change the option, write back.
NET_API_STATUS SaveCannotChange(const std::u16string& name, bool on)
{
    CBuffer buffer;
    std::optional<USER_INFO_3> user = Read3(name, buffer);
    if (!user)
        return NERR_UserNotFound;
    user->usri3_flags =
        on ? user->usri3_flags | UF_PASSWD_CANT_CHANGE : user->usri3_flags & ~UF_PASSWD_CANT_CHANGE;
    return NetUserSetInfo(nullptr, name.c_str(), 3, reinterpret_cast<LPBYTE>(&*user), nullptr);
}

std::optional<bool> CannotChange(const std::u16string& name)
{
    CBuffer buffer;
    std::optional<USER_INFO_3> user = Read3(name, buffer);
    if (!user)
        return std::nullopt;
    return (user->usri3_flags & UF_PASSWD_CANT_CHANGE) != 0;
}

class CSambaCannotChangeTest : public CSambaDomainTest
{
protected:
    // The account's own change of its password, as a client of the domain
    // makes it (smbpasswd -r, the passwords on its standard input): true
    // when the controller took it.
    bool ChangesOwnPassword(const std::string& name, const std::string& from,
                            const std::string& to) const
    {
        std::string command = "smbpasswd -r '" + m_controller.settings.server + "' -U '" + name +
                              "' -s >/dev/null 2>&1";
        FILE* pipe = ::popen(command.c_str(), "w");
        if (!pipe)
            return false;
        std::string input = from + "\n" + to + "\n" + to + "\n";
        std::fwrite(input.data(), 1, input.size(), pipe);
        int status = ::pclose(pipe);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

TEST_F(CSambaCannotChangeTest, TheOptionIsWrittenAndReadBackOnEveryRoute)
{
    struct CRoute
    {
        const char* what;
        const char16_t* name;
        // Makes the account with the option set.
        std::function<NET_API_STATUS(const std::u16string&)> makeDenied;
    };
    const CRoute routes[] = {
        {"saved on an existing account", u"vhcc-saved",
         [this](const std::u16string& name)
         {
             if (NET_API_STATUS status = Add(name))
                 return status;
             CImpersonationScope scope(m_admin);
             return SaveCannotChange(name, true);
         }},
        {"given at creation", u"vhcc-added",
         [this](const std::u16string& name)
         {
             return Add(name, nullptr, USER_PRIV_USER,
                        UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_PASSWD_CANT_CHANGE);
         }},
    };
    for (const CRoute& route : routes)
    {
        SCOPED_TRACE(route.what);
        const std::u16string name = route.name;
        ASSERT_EQ(route.makeDenied(name), NERR_Success);
        CImpersonationScope scope(m_admin);
        EXPECT_EQ(CannotChange(name), true);
        ASSERT_EQ(SaveCannotChange(name, false), NERR_Success);
        EXPECT_EQ(CannotChange(name), false);
        // Set and cleared again: the same state, not a growing ACL.
        ASSERT_EQ(SaveCannotChange(name, true), NERR_Success);
        EXPECT_EQ(CannotChange(name), true);
        ASSERT_EQ(SaveCannotChange(name, false), NERR_Success);
        EXPECT_EQ(CannotChange(name), false);
        EXPECT_EQ(NetUserDel(nullptr, name.c_str()), NERR_Success);
    }
}

TEST_F(CSambaCannotChangeTest, TheControllerHoldsTheAccountToIt)
{
    const std::u16string name = u"vhcc-held";
    const std::string name8 = Utf8FromWide(name);
    const std::string password = Utf8FromWide(Password());
    ASSERT_EQ(Add(name, Password().c_str()), NERR_Success);
    {
        CImpersonationScope scope(m_admin);
        ASSERT_EQ(SaveCannotChange(name, true), NERR_Success);
    }
    EXPECT_FALSE(ChangesOwnPassword(name8, password, "Changed#Pass1"));

    // Every account reads it, as it reads the rest of the detail page; only
    // one with the right to the account's security descriptor changes it.
    AccountTokenPtr other = LoggedOn(u"vhcc-other");
    {
        CImpersonationScope scope(other);
        EXPECT_EQ(CannotChange(name), true);
        EXPECT_EQ(SaveCannotChange(name, false), ERROR_ACCESS_DENIED);
    }
    CImpersonationScope scope(m_admin);
    EXPECT_EQ(CannotChange(name), true);
    ASSERT_EQ(SaveCannotChange(name, false), NERR_Success);
    EXPECT_TRUE(ChangesOwnPassword(name8, password, "Changed#Pass1"));

    EXPECT_EQ(NetUserDel(nullptr, name.c_str()), NERR_Success);
    EXPECT_EQ(NetUserDel(nullptr, u"vhcc-other"), NERR_Success);
}
} // namespace
