/*
 * Sets up a private account database for one test and takes it down again. Open creates the folder
 * and the database, installs the backend, logs the Administrator on with the password that the
 * creation returned, and then impersonates that account. Add and Read switch to the Administrator
 * for their own duration, so they do not depend on the token that ActAs last put in place.
 */
#include "tests/support/TemporaryStore.h"

#include <filesystem>
#include <stdexcept>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "accounts/NetBuffer.h"
#include "accounts/StoreText.h"
#include "accounts/WideString.h"
#include "platform/netapi/AnsiCodePage.h"
#include "platform/netapi/Backend.h"
#include "platform/sam/SamDatabase.h"

namespace
{
SSamSettings QuickSettings()
{
    SSamSettings settings;
    settings.hashCost = 1; // the pages are under test, not yescrypt
    settings.syncEveryCommit = false;
    return settings;
}
} // namespace

CTemporaryStore::CTemporaryStore()
{
    Open(QuickSettings());
}

CTemporaryStore::CTemporaryStore(const SSamSettings& settings)
{
    Open(settings);
}

void CTemporaryStore::Open(const SSamSettings& settings)
{
    // mkdtemp writes the unique name over the XXXXXX, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/varnholt-users-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    const std::string path = folder + "/accounts.db";
    adminPassword = CreateSamDatabase(path, settings);
    SetAccountBackend(std::make_unique<CScriptedBackend>(OpenSamBackend(path, settings), script));
    admin = LogOn("Administrator", adminPassword);
    if (!admin)
        throw std::runtime_error("the Administrator cannot log on");
    ActAs(admin);
}

CTemporaryStore::~CTemporaryStore()
{
    // The reverse of Open: the impersonation ends first, then the backend is uninstalled, and only
    // then is the folder with its database file deleted.
    scope.reset();
    SetAccountBackend(nullptr);
    std::filesystem::remove_all(folder);
}

void CTemporaryStore::Add(const STestAccount& account)
{
    // The record holds bare pointers into these strings, so they must live until NetUserAdd has
    // returned.
    CWideString name(account.Name);
    CWideString fullName(account.FullName);
    CWideString comment(account.Comment);
    CWideString password(account.Password);
    USER_INFO_3 record{};
    record.usri3_name = name.Get();
    // An account without a password gets a null pointer, not an empty string.
    record.usri3_password = account.Password.empty() ? nullptr : password.Get();
    record.usri3_priv = account.Priv;
    record.usri3_comment = comment.Get();
    record.usri3_flags = account.Flags;
    record.usri3_full_name = fullName.Get();
    record.usri3_acct_expires = TIMEQ_FOREVER;
    record.usri3_max_storage = USER_MAXSTORAGE_UNLIMITED;
    const CImpersonationScope asAdmin(admin);
    ASSERT_EQ(NetUserAdd(nullptr, 3, reinterpret_cast<LPBYTE>(&record), nullptr), NERR_Success)
        << account.Name;
}

std::optional<SStoredAccount> CTemporaryStore::Read(std::string_view name)
{
    const CImpersonationScope asAdmin(admin);
    CWideString wideName(name);
    CNetBuffer buffer;
    // Any failure gives nothing, so a missing account and a refused read look the same to the
    // test.
    if (NetUserGetInfo(nullptr, wideName.Get(), 3, buffer.Receive()) != NERR_Success || !buffer)
        return std::nullopt;
    const USER_INFO_3& record = *buffer.As<const USER_INFO_3>();
    return SStoredAccount{StoreTextToAnsi(record.usri3_full_name),
                          StoreTextToAnsi(record.usri3_comment), record.usri3_flags,
                          record.usri3_password_expired};
}

AccountTokenPtr CTemporaryStore::LogOn(std::string_view name, std::string_view password)
{
    AccountTokenPtr token;
    if (LogonAccount(AnsiToWide(name), AnsiToWide(password), token) != NERR_Success)
        return nullptr;
    return token;
}

void CTemporaryStore::ActAs(AccountTokenPtr token)
{
    // Ends the old scope before the new one is built. A plain assignment would construct the new
    // scope first and run the old one's destructor after it.
    scope.reset();
    scope = std::make_unique<CImpersonationScope>(std::move(token));
}
