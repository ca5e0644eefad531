// A fresh embedded account database in a temporary folder, installed as the
// account backend, with a clock the test moves.
#pragma once

#include "platform/netapi/Identity.h"
#include "platform/sam/SamDatabase.h"

#include <atomic>
#include <memory>
#include <string>

class CSamTestStore
{
public:
    // Adjusts the settings (policy, clock) before the store is made.
    explicit CSamTestStore(CSamSettings settings = FastSettings());
    ~CSamTestStore();
    CSamTestStore(const CSamTestStore&) = delete;
    CSamTestStore& operator=(const CSamTestStore&) = delete;

    // Cheap hashes and no fsync: the rules are under test, not the disk.
    static CSamSettings FastSettings();

    const std::string& Path() const { return m_path; }
    const std::string& Folder() const { return m_folder; }
    const CSamSettings& Settings() const { return m_settings; }
    const std::u16string& AdminPassword() const { return m_adminPassword; }
    AccountTokenPtr LogonAdmin() const;

    // Seconds since 1970 as the store sees them.
    void Advance(std::int64_t seconds) { m_now->fetch_add(seconds); }

private:
    std::string m_folder;
    std::string m_path;
    std::shared_ptr<std::atomic<std::int64_t>> m_now;
    CSamSettings m_settings;
    std::u16string m_adminPassword;
};
