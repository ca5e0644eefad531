// Accounts for the list, detail and save tests, added through the account
// API with the identity the calling thread has (the store fixture's
// Administrator).
#pragma once

#include "accounts/WideString.h"
#include "platform/netapi/NetApi.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>

// Builds up one account by chained setters and adds it to, or deletes it from, the local account
// database through NetUserAdd and NetUserDel. The setters return the object itself, so a whole
// account can be written inside the call of AddAccount, which turns the strings into wide ones and
// fills a level 3 record. Both functions assert success; as ASSERT_EQ only returns from the
// function it stands in, a failed add is reported but the calling test goes on.
struct CTestAccount
{
    CTestAccount(std::string name, std::string fullName = {}, std::string comment = {})
        : Name(std::move(name)), FullName(std::move(fullName)), Comment(std::move(comment))
    {
    }
    CTestAccount& WithPassword(std::string password)
    {
        Password = std::move(password);
        return *this;
    }
    CTestAccount& WithFlags(DWORD flags)
    {
        Flags = flags;
        return *this;
    }
    CTestAccount& MustChangePassword()
    {
        PasswordExpired = 1;
        return *this;
    }

    std::string Name;
    std::string FullName;
    std::string Comment;
    DWORD Flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
    std::string Password; // empty: none
    DWORD PasswordExpired = 0;
};

inline void AddAccount(const CTestAccount& account)
{
    // The record holds bare pointers, so these four strings must stay alive until NetUserAdd has
    // returned.
    CWideString name(account.Name);
    CWideString fullName(account.FullName);
    CWideString comment(account.Comment);
    CWideString password(account.Password);
    USER_INFO_3 record{};
    record.usri3_name = name.Get();
    // No password is passed as a null pointer, not as a pointer to an empty string.
    record.usri3_password = account.Password.empty() ? nullptr : password.Get();
    record.usri3_priv = USER_PRIV_USER;
    record.usri3_comment = comment.Get();
    record.usri3_flags = account.Flags;
    record.usri3_full_name = fullName.Get();
    record.usri3_acct_expires = TIMEQ_FOREVER;
    record.usri3_max_storage = USER_MAXSTORAGE_UNLIMITED;
    record.usri3_password_expired = account.PasswordExpired;
    ASSERT_EQ(NetUserAdd(nullptr, 3, reinterpret_cast<LPBYTE>(&record), nullptr), NERR_Success)
        << account.Name;
}

inline void RemoveAccount(const std::string& name)
{
    CWideString wideName(name);
    ASSERT_EQ(NetUserDel(nullptr, wideName.Get()), NERR_Success) << name;
}
