/*
 * Gives a test its own account database with a chosen minimum password length and lock-out
 * switched on. The constructor creates and installs the store, then impersonates the
 * Administrator, under whom the later account calls run unless the test changes the thread's
 * identity. The scripted backend is put in front only when a test first asks for it through
 * Script.
 */
#include "tests/support/TestAccountStore.h"

#include "platform/netapi/AnsiCodePage.h"
#include "platform/netapi/Backend.h"
#include "platform/sam/SamDatabase.h"
#include "tests/support/ScriptedBackend.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <stdlib.h>

namespace
{
struct CFreeNetBuffer
{
    void operator()(BYTE* buffer) const { NetApiBufferFree(buffer); }
};
using NetBufferPtr = std::unique_ptr<BYTE, CFreeNetBuffer>;

std::string Ansi(LPCWSTR text)
{
    // A null field becomes an empty string, so it never reaches the conversion.
    return text ? WideToAnsi(text) : std::string();
}
} // namespace

CTestAccountStore::CTestAccountStore(unsigned minPasswordLength)
    : m_minPasswordLength(minPasswordLength)
{
    char pattern[] = "/tmp/varnholt-users-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    CSamSettings settings;
    settings.policy.minPasswordLength = minPasswordLength;
    // Lock-out is off by default; the pages that show it need one.
    settings.policy.lockoutThreshold = kTestLockoutThreshold;
    settings.hashCost = 1; // the pages are under test, not the hash's strength
    settings.syncEveryCommit = false;
    const std::string path = m_folder + "/accounts.db";
    const std::string adminPassword = CreateSamDatabase(path, settings);
    SetAccountBackend(OpenSamBackend(path, settings));
    const NET_API_STATUS code = LogonAccount(u"Administrator", AnsiToWide(adminPassword), m_admin);
    if (code != NERR_Success)
        throw std::runtime_error("the Administrator cannot log on");
    m_scope = std::make_unique<CImpersonationScope>(m_admin);
}

CTestAccountStore::~CTestAccountStore()
{
    // Impersonation and backend go before the folder, so the store is uninstalled by the time its
    // file is deleted.
    m_scope.reset();
    SetAccountBackend(nullptr);
    std::filesystem::remove_all(m_folder);
}

NET_API_STATUS CTestAccountStore::AddUser(std::string_view name)
{
    std::u16string wideName = AnsiToWide(name);
    USER_INFO_1 record{};
    record.usri1_name = wideName.data();
    record.usri1_priv = USER_PRIV_USER;
    record.usri1_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
    // The password pointer stays null. The code goes back unchecked, which lets a test look at a
    // refusal as well.
    return NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&record), nullptr);
}

AccountTokenPtr CTestAccountStore::AddOrdinaryUser(std::string_view name, std::string_view password)
{
    std::u16string wideName = AnsiToWide(name);
    std::u16string widePassword = AnsiToWide(password);
    USER_INFO_1 record{};
    record.usri1_name = wideName.data();
    record.usri1_password = widePassword.data();
    record.usri1_priv = USER_PRIV_USER;
    record.usri1_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
    // EXPECT and not ASSERT, because a fatal assertion can only return from a void function. After
    // a failure the test goes on, already marked as failed.
    EXPECT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&record), nullptr), NERR_Success);
    AccountTokenPtr token;
    EXPECT_EQ(LogonAccount(wideName, widePassword, token), NERR_Success);
    return token;
}

std::optional<CStoredUser> CTestAccountStore::Read(std::string_view name) const
{
    const std::u16string wideName = AnsiToWide(name);
    LPBYTE raw = nullptr;
    const NET_API_STATUS code = NetUserGetInfo(nullptr, wideName.c_str(), 3, &raw);
    // Takes ownership before the code is looked at, so each way out frees the buffer; a null
    // pointer is not passed to the deleter.
    NetBufferPtr buffer(raw);
    if (code != NERR_Success || !buffer)
        return std::nullopt;
    const auto& record = *reinterpret_cast<const USER_INFO_3*>(buffer.get());
    // The texts are copied into strings here, since the record is freed on return.
    return CStoredUser{Ansi(record.usri3_name), Ansi(record.usri3_full_name),
                       Ansi(record.usri3_comment), record.usri3_flags,
                       record.usri3_password_expired};
}

NET_API_STATUS CTestAccountStore::Logon(std::string_view name, std::string_view password) const
{
    AccountTokenPtr token;
    // Only the result code matters; the token is dropped on return and the thread's identity is
    // not switched here.
    return LogonAccount(AnsiToWide(name), AnsiToWide(password), token);
}

CScriptedBackend& CTestAccountStore::Script()
{
    if (!m_scripted)
    {
        auto scripted = std::make_unique<CScriptedBackend>(CurrentAccountBackend());
        // The raw pointer is taken before the move, as the installed backend is handed over to
        // SetAccountBackend. Later calls return this same object, so its counts and answers carry
        // on and no second wrapper is stacked on top.
        m_scripted = scripted.get();
        SetAccountBackend(std::move(scripted));
    }
    return *m_scripted;
}
