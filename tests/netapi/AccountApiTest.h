// The fixture of the account API conformance suite: a fresh store from the
// backend factory, and the calling thread impersonating its administrator.
#pragma once

#include "platform/netapi/Identity.h"
#include "platform/netapi/NetApi.h"
#include "tests/netapi/BackendFactory.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Releases what an account API call returned, once.
class CApiBuffer
{
public:
    CApiBuffer() = default;
    ~CApiBuffer() { NetApiBufferFree(m_buffer); }
    CApiBuffer(const CApiBuffer&) = delete;
    CApiBuffer& operator=(const CApiBuffer&) = delete;
    LPBYTE* Out()
    {
        NetApiBufferFree(m_buffer);
        m_buffer = nullptr;
        return &m_buffer;
    }
    template <class Info> Info* As() const { return reinterpret_cast<Info*>(m_buffer); }
    LPBYTE Get() const { return m_buffer; }

private:
    LPBYTE m_buffer = nullptr;
};

// A level-3 read of one user, or nothing when the read failed.
std::optional<USER_INFO_3> ReadUser3(const std::u16string& name, CApiBuffer& buffer);

// Names of one complete enumeration in pages of at most prefMaxLen bytes.
// Fails the test on an unexpected result code.
std::vector<std::u16string> EnumerateUserNames(DWORD level, DWORD prefMaxLen);

class CAccountApiTest : public ::testing::TestWithParam<CBackendFactory>
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a user at level 1 with the given password (null: none).
    NET_API_STATUS AddUser(const std::u16string& name, const char16_t* password = nullptr,
                           DWORD priv = USER_PRIV_USER);
    NET_API_STATUS SetPassword(const std::u16string& name, const std::u16string& password);
    // Reads the user at level 3 and writes it back with the given flags.
    NET_API_STATUS WriteFlags(const std::u16string& name, DWORD flags);
    NET_API_STATUS FlagsOf(const std::u16string& name, DWORD& flags);
    // An ordinary account with a password, logged on.
    AccountTokenPtr PlainUserToken(const std::u16string& name);
    std::u16string GoodPassword() const;

    std::unique_ptr<CTestStore> m_store;
    AccountTokenPtr m_admin;
    std::unique_ptr<CImpersonationScope> m_scope;
};

// The name in capitals (ASCII letters only), for lookups in another case.
std::u16string InCapitals(std::u16string name);

std::string BackendName(const ::testing::TestParamInfo<CBackendFactory>& info);
