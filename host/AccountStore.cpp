/*
 * Chooses, prepares and installs the account backend for one run, and carries out the operator's
 * work on an embedded database. CInstalledAccountStore takes the Samba path when a server is
 * named; otherwise it makes or requires the database file, opens it and installs it. The policy
 * and backup functions go through OnExistingDatabase, which insists on an existing file and turns
 * exceptions into CAccountStoreError. The policy options are handled through one table,
 * kPolicyItems, which drives merging, comparing and describing.
 */
#include "host/AccountStore.h"

#include "platform/netapi/AnsiCodePage.h"
#include "platform/netapi/Backend.h"
#include "platform/sam/SamBackup.h"
#include "platform/sam/SamDatabase.h"
#ifdef VARNHOLT_WITH_SAMBA
#include "platform/samba/SambaBackend.h"
#include "platform/samba/WorkerPool.h"
#endif

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnholt::host
{

namespace
{

// Only the policy comes from the options; the other settings keep the defaults of CSamSettings.
CSamSettings SettingsFrom(const CStoreOptions& options)
{
    CSamSettings settings;
    settings.policy = NewDatabasePolicy(options);
    return settings;
}

// The policy's values with what each means, in the order they are shown.
struct CPolicyItem
{
    // Pointers to members, so that one loop can reach the same value in the options and in the
    // policy. In the options it may be absent, in a stored policy it is always a number.
    std::optional<unsigned> CStoreOptions::*given;
    unsigned CSamPolicy::*stored;
    const char* name;
    const char* unit;
};

const CPolicyItem kPolicyItems[] = {
    {&CStoreOptions::minPasswordLength, &CSamPolicy::minPasswordLength, "minimum password length",
     "characters"},
    {&CStoreOptions::lockoutThreshold, &CSamPolicy::lockoutThreshold, "lock-out threshold",
     "bad passwords in a row"},
    {&CStoreOptions::lockoutMinutes, &CSamPolicy::lockoutMinutes, "lock-out duration", "minutes"},
};

// Follows links, and counts any failure of stat as absence, an unreachable directory included.
bool Exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Owns the descriptor and closes it on every way out, including a throw. Copying is deleted
// because two owners would close the same number twice. A negative value from a failed open is
// allowed and is not closed.
class CFileDescriptor
{
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// A file left by an earlier database belongs to a password that no longer
// exists; it is replaced, never followed if it is a link.
void WritePrivateFile(const std::string& path, const std::string& text)
{
    ::unlink(path.c_str());
    // O_EXCL makes the open fail if something has appeared at the path since the unlink. The mode
    // is given at creation, so there is no moment at which other users could open the file.
    const CFileDescriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.Get() < 0)
        throw CAccountStoreError(path + ": " + std::strerror(errno));
    std::size_t written = 0;
    // write may take less than it was offered: if 10 of 30 bytes go out, the next round starts at
    // offset 10 with 20 left. An interrupted call is repeated without moving the offset.
    while (written < text.size())
    {
        const ssize_t n = ::write(file.Get(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw CAccountStoreError(path + ": " + std::strerror(errno));
        written += static_cast<std::size_t>(n);
    }
    // The password has to be on disk before CreateDatabase announces where it is; a failure here
    // counts as a failed write and has the new database removed.
    if (::fsync(file.Get()) != 0)
        throw CAccountStoreError(path + ": " + std::strerror(errno));
}

// The side files go with the database, so that none is left beside a later one at the same path. A
// file that is not there is ignored.
void RemoveDatabase(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        ::unlink((path + suffix).c_str());
}

// A database whose password could not be stored would have an Administrator
// that nobody can log on as, so it is removed again.
void CreateDatabase(const std::string& path, const CSamSettings& settings, std::ostream& notes)
{
    const std::string passwordFile = AdminPasswordFile(path);
    try
    {
        // The argument is evaluated first, so the database is made before the password file is
        // touched. CAccountStoreError then means that writing the password failed. Its handler
        // must stand before the one for std::exception, its base class, or the removal would be
        // skipped.
        WritePrivateFile(passwordFile, CreateSamDatabase(path, settings) + "\n");
    }
    catch (const CAccountStoreError&)
    {
        RemoveDatabase(path);
        throw;
    }
    catch (const std::exception& error)
    {
        throw CAccountStoreError(error.what());
    }
    notes << "varnholt: created the account database " << path
          << "; the Administrator's password is in " << passwordFile << std::endl;
}

// libnetapi reads this file in every worker and cannot start without it.
constexpr const char* kSambaConfig = "/etc/samba/smb.conf";

void InstallSambaBackend(const CStoreOptions& options, std::ostream& notes)
{
#ifdef VARNHOLT_WITH_SAMBA
    // Checked here so that the operator gets a message naming the file at start, rather than a
    // failure from a worker.
    if (::access(kSambaConfig, R_OK) != 0)
        throw CAccountStoreError(std::string(kSambaConfig) + ": " + std::strerror(errno) +
                                 " (libnetapi needs it: install samba-common, or write one "
                                 "with the domain's workgroup and realm)");
    CSambaSettings settings;
    settings.server = options.sambaServer;
    settings.workgroup = options.sambaWorkgroup;
    settings.workerPath = FindWorkerProgram(options.sambaWorkerPath);
    // An empty path means that no worker was found. The message depends on whether the operator
    // named one.
    if (settings.workerPath.empty() || ::access(settings.workerPath.c_str(), X_OK) != 0)
        throw CAccountStoreError(
            options.sambaWorkerPath.empty()
                ? "the Samba worker program varnholt-samba-worker is not beside varnholt "
                  "(install both together)"
                : options.sambaWorkerPath + ": not an executable program");
    if (!options.sambaRealm.empty())
        notes << "varnholt: --samba-realm is not needed and not used: the workers log on to "
              << options.sambaServer << " by name and password and take the realm from "
              << kSambaConfig << std::endl;
    try
    {
        SetAccountBackend(MakeSambaBackend(settings));
    }
    catch (const std::exception& error)
    {
        throw CAccountStoreError(error.what());
    }
#else
    (void)options;
    (void)notes;
    throw CAccountStoreError("a Samba domain: this build of varnholt has no Samba support (build "
                             "it where pkg-config finds netapi and nettle: samba-dev, "
                             "nettle-dev)");
#endif
}

} // namespace

// Works on its own copy of the policy. The test is whether a value was given, not whether it is
// nonzero: a lock-out threshold given as 0 replaces the stored one, while an absent option leaves
// it alone.
CSamPolicy WithGivenPolicy(CSamPolicy policy, const CStoreOptions& options)
{
    for (const CPolicyItem& item : kPolicyItems)
    {
        if (const std::optional<unsigned>& given = options.*item.given)
            policy.*item.stored = *given;
    }
    return policy;
}

CSamPolicy NewDatabasePolicy(const CStoreOptions& options)
{
    return WithGivenPolicy(CSamPolicy{}, options);
}

namespace
{
// Runs work on the existing embedded database of options, its errors as the
// operator's messages.
template <typename Work> auto OnExistingDatabase(const CStoreOptions& options, Work work)
{
    if (!Exists(options.path))
        throw CAccountStoreError(options.path +
                                 ": no account database (varnholt serve creates one)");
    try
    {
        // Returns whatever work returns, which may be nothing, as for writing the policy or the
        // backup.
        return work(SettingsFrom(options));
    }
    catch (const std::exception& error)
    {
        throw CAccountStoreError(error.what());
    }
}
} // namespace

CSamPolicy ReadStoredPolicy(const CStoreOptions& options)
{
    return OnExistingDatabase(options, [&](const CSamSettings& settings)
                              { return ReadSamPolicy(options.path, settings); });
}

void WriteStoredPolicy(const CStoreOptions& options, const CSamPolicy& policy)
{
    OnExistingDatabase(options, [&](const CSamSettings& settings)
                       { WriteSamPolicy(options.path, settings, policy); });
}

void BackUpAccountDatabase(const CStoreOptions& options, const std::string& destination)
{
    OnExistingDatabase(options, [&](const CSamSettings& settings)
                       { BackUpSamDatabase(options.path, destination, settings); });
}

void NotePolicyDifferences(const CStoreOptions& options, std::ostream& notes)
{
    // The file is checked first because ReadStoredPolicy throws when it is missing, and here that
    // is no error.
    if (!options.sambaServer.empty() || !Exists(options.path))
        return;
    const CSamPolicy stored = ReadStoredPolicy(options);
    for (const CPolicyItem& item : kPolicyItems)
    {
        const std::optional<unsigned>& given = options.*item.given;
        // Options not given are passed over. With 6 stored, a given 8 produces a note and a given
        // 6 does not.
        if (!given || *given == stored.*item.stored)
            continue;
        notes << "varnholt: " << options.path << " keeps its own " << item.name << " of "
              << stored.*item.stored << " " << item.unit << "; the " << *given
              << " given here counts only for a new database (varnholt policy set changes it)"
              << std::endl;
    }
}

std::string DescribePolicy(const CSamPolicy& policy)
{
    std::string text;
    for (const CPolicyItem& item : kPolicyItems)
    {
        const unsigned value = policy.*item.stored;
        // Only the threshold has a special zero: it reads "lock-out threshold: 0 (accounts are
        // never locked out)", while a zero elsewhere keeps its unit.
        const bool never = item.stored == &CSamPolicy::lockoutThreshold && value == 0;
        text += std::string(item.name) + ": " + std::to_string(value) + " " +
                (never ? "(accounts are never locked out)" : item.unit) + "\n";
    }
    return text;
}

std::string AdminPasswordFile(const std::string& storePath)
{
    return storePath + ".admin-password";
}

bool CreateMissingAccountDatabase(const CStoreOptions& options, std::ostream& notes)
{
    // A domain has no database to create: it is the controller's.
    if (!options.sambaServer.empty() || Exists(options.path))
        return false;
    CreateDatabase(options.path, SettingsFrom(options), notes);
    return true;
}

CInstalledAccountStore::CInstalledAccountStore(const CStoreOptions& options, EMissing missing,
                                               std::ostream& notes)
{
    // The code page goes with the account API, whichever backend serves it.
    SetAnsiCodePage(options.codePage);
    // The one place that chooses the backend. A domain has no policy of
    // ours: it is the controller's.
    if (!options.sambaServer.empty())
    {
        InstallSambaBackend(options, notes);
        return;
    }
    // The result is not needed: whether the file was just made or already there, it is opened
    // below.
    if (missing == EMissing::Create)
        CreateMissingAccountDatabase(options, notes);
    else if (!Exists(options.path))
        throw CAccountStoreError(options.path +
                                 ": no account database (varnholt serve creates one)");
    try
    {
        // Installing is the last step. If anything before it throws, the destructor does not run,
        // and there is no backend to remove.
        SetAccountBackend(OpenSamBackend(options.path, SettingsFrom(options)));
    }
    catch (const std::exception& error)
    {
        throw CAccountStoreError(error.what());
    }
}

// Serves both kinds of backend, since both were installed through SetAccountBackend. The code page
// stays as the constructor set it.
CInstalledAccountStore::~CInstalledAccountStore()
{
    SetAccountBackend(nullptr);
}

} // namespace varnholt::host
