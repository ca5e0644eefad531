// A test against the test domain controller through the account API, as
// the module calls it: a Samba backend installed, the test's own accounts of
// earlier runs removed, and helpers that act as a given logged-on account.
#pragma once

#include "platform/netapi/Backend.h"
#include "platform/netapi/Identity.h"
#include "platform/netapi/NetApi.h"
#include "platform/samba/SambaBackend.h"
#include "platform/samba/SambaMapping.h"
#include "tests/samba/SambaTestController.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

class CSambaDomainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::optional<CTestController> controller = FindTestController();
        if (!controller)
            GTEST_SKIP() << TestControllerAbsence();
        m_controller = *controller;
        ASSERT_TRUE(RemoveTestAccounts(m_controller));
        InstallBackend(m_controller.settings);
        ASSERT_EQ(LogonAccount(u"Administrator", m_controller.adminPassword, m_admin),
                  NERR_Success);
    }
    void TearDown() override
    {
        m_admin.reset();
        SetAccountBackend(nullptr);
    }

    void InstallBackend(const CSambaSettings& settings)
    {
        SetAccountBackend(MakeSambaBackend(settings));
    }

    static std::u16string Password() { return u"pppppppp#1"; }

    // Adds an account as the Administrator (level 1, the way the tests of
    // the account API do), USER_PRIV_ADMIN making it a Domain Admin.
    NET_API_STATUS Add(const std::u16string& name, const char16_t* password = nullptr,
                       DWORD priv = USER_PRIV_USER, DWORD flags = UF_SCRIPT | UF_NORMAL_ACCOUNT)
    {
        CImpersonationScope scope(m_admin);
        return AddAs(name, password, priv, flags);
    }

    static NET_API_STATUS AddAs(const std::u16string& name, const char16_t* password,
                                DWORD priv = USER_PRIV_USER,
                                DWORD flags = UF_SCRIPT | UF_NORMAL_ACCOUNT)
    {
        std::u16string nameCopy = name;
        std::u16string passwordCopy = password ? password : u"";
        USER_INFO_1 info{};
        info.usri1_name = nameCopy.data();
        info.usri1_password = password ? passwordCopy.data() : nullptr;
        info.usri1_priv = priv;
        info.usri1_flags = flags;
        return NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr);
    }

    static NET_API_STATUS SetPasswordAs(const std::u16string& name, const std::u16string& password)
    {
        std::u16string copy = password;
        USER_INFO_1003 info{copy.data()};
        return NetUserSetInfo(nullptr, name.c_str(), 1003, reinterpret_cast<LPBYTE>(&info),
                              nullptr);
    }

    // An account with a password, logged on.
    AccountTokenPtr LoggedOn(const std::u16string& name, DWORD priv = USER_PRIV_USER)
    {
        EXPECT_EQ(Add(name, Password().c_str(), priv), NERR_Success);
        AccountTokenPtr token;
        EXPECT_EQ(LogonAccount(name, Password(), token), NERR_Success);
        return token;
    }

    CTestController m_controller;
    AccountTokenPtr m_admin;
};

// Releases what an account API call returned.
class CBuffer
{
public:
    ~CBuffer() { NetApiBufferFree(m_buffer); }
    LPBYTE* Out()
    {
        NetApiBufferFree(m_buffer);
        m_buffer = nullptr;
        return &m_buffer;
    }
    template <class Info> Info* As() const { return reinterpret_cast<Info*>(m_buffer); }

private:
    LPBYTE m_buffer = nullptr;
};
