// The embedded SQLite store as a conformance backend: a new database in a
// temporary folder per test.
#include "platform/netapi/AnsiCodePage.h"
#include "platform/netapi/Backend.h"
#include "platform/sam/SamDatabase.h"
#include "tests/netapi/BackendFactory.h"

#include <filesystem>
#include <stdexcept>
#include <stdlib.h>

namespace
{
class CSamTestStore : public CTestStore
{
public:
    CSamTestStore()
    {
        char pattern[] = "/tmp/varnholt-conformance-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;
        CSamSettings settings;
        settings.hashCost = 1; // the policy is under test, not yescrypt's strength
        settings.syncEveryCommit = false;
        settings.policy.minPasswordLength = 8;
        std::string path = m_folder + "/accounts.db";
        m_adminPassword = AnsiToWide(CreateSamDatabase(path, settings));
        SetAccountBackend(OpenSamBackend(path, settings));
    }
    ~CSamTestStore() override
    {
        SetAccountBackend(nullptr);
        std::filesystem::remove_all(m_folder);
    }

    std::u16string AdminName() const override { return u"Administrator"; }
    std::u16string AdminPassword() const override { return m_adminPassword; }
    unsigned MinPasswordLength() const override { return 8; }
    // Administrator and Guest.
    std::size_t AccountsAtStart() const override { return 2; }

private:
    std::string m_folder;
    std::u16string m_adminPassword;
};
} // namespace

#ifdef VARNHOLT_HAVE_SAMBA
void AppendSambaConformanceBackend(std::vector<CBackendFactory>& backends); // SambaFactory.cpp
#endif
void AppendSystemConformanceBackend(std::vector<CBackendFactory>& backends); // SystemFactory.cpp

std::vector<CBackendFactory> ConformanceBackends()
{
    // Thousands of accounts take the embedded store about a second, and it
    // has every ability the account API promises.
    std::vector<CBackendFactory> backends = {
        {"Sam", [] { return std::unique_ptr<CTestStore>(new CSamTestStore()); }, 2500, {}, ""}};
#ifdef VARNHOLT_HAVE_SAMBA
    AppendSambaConformanceBackend(backends);
#endif
    AppendSystemConformanceBackend(backends);
    return backends;
}
