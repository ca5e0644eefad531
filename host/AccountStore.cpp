#include "host/AccountStore.h"

#include "platform/netapi/Backend.h"
#include "platform/sam/SamDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varnholt::host
{

namespace
{

SSamSettings SettingsFrom(const CStoreOptions& options)
{
    SSamSettings settings;
    settings.minPasswordLength = options.minPasswordLength;
    settings.lockoutThreshold = options.lockoutThreshold;
    settings.lockoutMinutes = options.lockoutMinutes;
    return settings;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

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
    const CFileDescriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.Get() < 0)
        throw CAccountStoreError(path + ": " + std::strerror(errno));
    std::size_t written = 0;
    while (written < text.size())
    {
        const ssize_t n = ::write(file.Get(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw CAccountStoreError(path + ": " + std::strerror(errno));
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(file.Get()) != 0)
        throw CAccountStoreError(path + ": " + std::strerror(errno));
}

void RemoveDatabase(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        ::unlink((path + suffix).c_str());
}

// A database whose password could not be stored would have an Administrator
// that nobody can log on as, so it is removed again.
void CreateDatabase(const std::string& path, const SSamSettings& settings, std::ostream& notes)
{
    const std::string passwordFile = AdminPasswordFile(path);
    try
    {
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

} // namespace

std::string AdminPasswordFile(const std::string& storePath)
{
    return storePath + ".admin-password";
}

CInstalledAccountStore::CInstalledAccountStore(const CStoreOptions& options, EMissing missing,
                                               std::ostream& notes)
{
    // The one place that chooses the backend: a Samba domain would be
    // opened here instead of the embedded store.
    const SSamSettings settings = SettingsFrom(options);
    if (!Exists(options.path))
    {
        if (missing == EMissing::Refuse)
            throw CAccountStoreError(options.path +
                                     ": no account database (varnholt serve creates one)");
        CreateDatabase(options.path, settings, notes);
    }
    try
    {
        SetAccountBackend(OpenSamBackend(options.path, settings));
    }
    catch (const std::exception& error)
    {
        throw CAccountStoreError(error.what());
    }
}

CInstalledAccountStore::~CInstalledAccountStore()
{
    SetAccountBackend(nullptr);
}

} // namespace varnholt::host
