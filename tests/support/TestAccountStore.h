// A fresh embedded account database for one test, installed as the account
// backend, with the calling thread impersonating its Administrator for the
// fixture's life. Removed again (backend and files) when destroyed.
#pragma once

#include "platform/netapi/Identity.h"
#include "platform/netapi/NetApi.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CScriptedBackend;

// What a level-3 read of an account shows, as byte strings.
struct CStoredUser
{
    std::string Name;
    std::string FullName;
    std::string Comment;
    DWORD Flags = 0;
    DWORD PasswordExpired = 0;
};

// Bad passwords in a row that lock an account of the test store out.
inline constexpr unsigned kTestLockoutThreshold = 5;

class CTestAccountStore
{
public:
    explicit CTestAccountStore(unsigned minPasswordLength = 8);
    ~CTestAccountStore();
    CTestAccountStore(const CTestAccountStore&) = delete;
    CTestAccountStore& operator=(const CTestAccountStore&) = delete;

    unsigned MinPasswordLength() const { return m_minPasswordLength; }
    const AccountTokenPtr& Administrator() const { return m_admin; }

    // Adds a plain user account with that password (as the Administrator)
    // and returns it logged on. Fails the test when it cannot.
    AccountTokenPtr AddOrdinaryUser(std::string_view name, std::string_view password);
    // Adds a plain user account without a password; NERR_Success or the
    // store's refusal.
    NET_API_STATUS AddUser(std::string_view name);

    // The account as the store now holds it; empty when it cannot be read.
    std::optional<CStoredUser> Read(std::string_view name) const;
    // Whether the account logs on with that password.
    NET_API_STATUS Logon(std::string_view name, std::string_view password) const;

    // Puts a scripted backend in front of the store and returns it; calls
    // that it does not script still reach the store.
    CScriptedBackend& Script();

private:
    unsigned m_minPasswordLength;
    std::string m_folder;
    AccountTokenPtr m_admin;
    std::unique_ptr<CImpersonationScope> m_scope;
    CScriptedBackend* m_scripted = nullptr;
};
