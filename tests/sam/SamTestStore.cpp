/*
 * Makes an account database in a folder of its own and installs a backend on it for the life of
 * the object; creation and opening share the same settings, clock included.
 */
#include "tests/sam/SamTestStore.h"

#include "platform/netapi/AnsiCodePage.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <stdlib.h>

CSamSettings CSamTestStore::FastSettings()
{
    CSamSettings settings;
    settings.hashCost = 1;
    settings.syncEveryCommit = false;
    return settings;
}

CSamTestStore::CSamTestStore(CSamSettings settings)
    : m_now(std::make_shared<std::atomic<std::int64_t>>(1'700'000'000)),
      m_settings(std::move(settings))
{
    char pattern[] = "/tmp/varnholt-sam-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    m_path = m_folder + "/accounts.db";
    // A clock from the caller stays, and Advance then has no effect on it. The lambda shares
    // ownership of m_now, so it does not depend on this object.
    if (!m_settings.clock)
        m_settings.clock = [now = m_now] { return now->load(); };
    m_adminPassword = AnsiToWide(CreateSamDatabase(m_path, m_settings));
    SetAccountBackend(OpenSamBackend(m_path, m_settings));
}

CSamTestStore::~CSamTestStore()
{
    SetAccountBackend(nullptr);
    std::filesystem::remove_all(m_folder);
}

AccountTokenPtr CSamTestStore::LogonAdmin() const
{
    AccountTokenPtr token;
    EXPECT_EQ(LogonAccount(u"Administrator", m_adminPassword, token), NERR_Success);
    return token;
}
