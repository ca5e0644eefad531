// A fresh embedded account database for one test: a new file in its own
// temporary folder, installed as the account backend behind a scripted
// backend (which passes everything on until a test scripts a call), and the
// calling thread impersonating the built-in Administrator for the store's
// whole life.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/netapi/Identity.h"
#include "platform/netapi/NetApi.h"
#include "tests/support/ScriptedBackend.h"

struct SSamSettings;

// An account as the tests create it through the account API.
struct STestAccount
{
    STestAccount(std::string name, std::string fullName = {}, std::string comment = {})
        : Name(std::move(name)), FullName(std::move(fullName)), Comment(std::move(comment))
    {
    }
    STestAccount& WithPassword(std::string password)
    {
        Password = std::move(password);
        return *this;
    }
    STestAccount& WithFlags(DWORD flags)
    {
        Flags = flags;
        return *this;
    }

    std::string Name;
    std::string FullName;
    std::string Comment;
    DWORD Flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
    std::string Password; // empty: none
    DWORD Priv = USER_PRIV_USER;
};

// What the store holds of an account, as the save writes it.
struct SStoredAccount
{
    std::string FullName;
    std::string Comment;
    DWORD Flags = 0;
    DWORD PasswordExpired = 0;
};

class CTemporaryStore
{
public:
    // A quick store: the cheapest hash cost, no fsync per commit.
    CTemporaryStore();
    explicit CTemporaryStore(const SSamSettings& settings);
    ~CTemporaryStore();
    CTemporaryStore(const CTemporaryStore&) = delete;
    CTemporaryStore& operator=(const CTemporaryStore&) = delete;

    // Adds the account as the Administrator; fails the test when refused.
    void Add(const STestAccount& account);
    // Reads an account at level 3 as the Administrator; nothing when the
    // read failed.
    std::optional<SStoredAccount> Read(std::string_view name);

    // Logs an account on; null when the logon is refused.
    AccountTokenPtr LogOn(std::string_view name, std::string_view password);
    // Makes the calling thread act as token (the Administrator again with
    // AdminToken()).
    void ActAs(AccountTokenPtr token);
    const AccountTokenPtr& AdminToken() const { return admin; }

    CBackendScript& Script() { return *script; }

private:
    void Open(const SSamSettings& settings);

    std::string folder;
    std::string adminPassword;
    std::shared_ptr<CBackendScript> script = std::make_shared<CBackendScript>();
    AccountTokenPtr admin;
    std::unique_ptr<CImpersonationScope> scope;
};
