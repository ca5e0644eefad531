#include "platform/sam/SamDatabase.h"

#include "platform/sam/PasswordHash.h"
#include "platform/sam/SamBackend.h"
#include "platform/sam/SamConnection.h"
#include "platform/sam/SamSchema.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace
{
// Letters and digits without the look-alikes 0/O, 1/l/I, so that the
// password can be read off a screen.
constexpr std::string_view kPasswordAlphabet =
    "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr std::size_t kGeneratedPasswordLength = 20;

unsigned char RandomByte()
{
    unsigned char byte = 0;
    while (getrandom(&byte, 1, 0) != 1)
    {
        if (errno != EINTR)
            throw CSamDatabaseError(std::string("getrandom: ") + std::strerror(errno));
    }
    return byte;
}

std::string RandomPassword(std::size_t length)
{
    // Bytes above the largest multiple of the alphabet's size are thrown
    // away, so every letter is equally likely.
    const unsigned limit = 256 - 256 % kPasswordAlphabet.size();
    std::string password;
    while (password.size() < length)
    {
        unsigned char byte = RandomByte();
        if (byte < limit)
            password += kPasswordAlphabet[byte % kPasswordAlphabet.size()];
    }
    return password;
}

// Makes the empty file with its final mode before SQLite opens it; SQLite
// gives its -wal and -shm files the mode of the database file.
void CreateEmptyFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw CSamDatabaseError(path + ": " + std::strerror(errno));
    ::close(fd);
}

void RemoveDatabaseFiles(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((path + suffix).c_str());
}

std::int64_t SystemNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void FillNewDatabase(const std::string& path, const CSamSettings& settings,
                     const std::string& password)
{
    std::unique_ptr<CConnection> connection = OpenSamConnection(path, settings);
    // WAL is a property of the file: set once here, every connection uses it.
    connection->Execute("PRAGMA journal_mode = WAL");
    CTransaction transaction(*connection, CTransaction::EKind::Write);
    std::u16string widePassword(password.begin(), password.end());
    std::int64_t now = settings.clock ? settings.clock() : SystemNow();
    CreateSamSchema(*connection, now, HashPassword(CSecret(widePassword), settings.hashCost),
                    settings.policy);
    transaction.Commit();
}
} // namespace

std::unique_ptr<CConnection> OpenSamConnection(const std::string& path,
                                               const CSamSettings& settings)
{
    // Never SQLITE_OPEN_CREATE: a mistyped path must not become an empty
    // store without an Administrator.
    auto connection =
        std::make_unique<CConnection>(path, SQLITE_OPEN_READWRITE, settings.busyTimeoutMs);
    connection->Execute("PRAGMA foreign_keys = ON");
    connection->Execute(settings.syncEveryCommit ? "PRAGMA synchronous = FULL"
                                                 : "PRAGMA synchronous = NORMAL");
    return connection;
}

std::string CreateSamDatabase(const std::string& path, const CSamSettings& settings)
{
    if (!IsValidPolicy(settings.policy))
        throw CSamDatabaseError(path + ": the policy of a new database is out of range");
    std::string password = RandomPassword(
        std::max<std::size_t>(kGeneratedPasswordLength, settings.policy.minPasswordLength));
    CreateEmptyFile(path);
    try
    {
        FillNewDatabase(path, settings, password);
    }
    catch (const std::exception& error)
    {
        // Half a database is worse than none: the next start would find a
        // file and never make the Administrator.
        RemoveDatabaseFiles(path);
        throw CSamDatabaseError(path + ": " + error.what());
    }
    return password;
}

std::unique_ptr<IAccountBackend> OpenSamBackend(const std::string& path, CSamSettings settings)
{
    try
    {
        return std::make_unique<CSamBackend>(path, std::move(settings));
    }
    catch (const std::exception& error)
    {
        throw CSamDatabaseError(path + ": " + error.what());
    }
}

CSamPolicy ReadSamPolicy(const std::string& path, const CSamSettings& settings)
{
    try
    {
        std::unique_ptr<CConnection> connection = OpenSamConnection(path, settings);
        PrepareSamSchema(*connection, settings.policy);
        return ReadPolicy(*connection);
    }
    catch (const std::exception& error)
    {
        throw CSamDatabaseError(path + ": " + error.what());
    }
}

void WriteSamPolicy(const std::string& path, const CSamSettings& settings, const CSamPolicy& policy)
{
    if (!IsValidPolicy(policy))
        throw CSamDatabaseError(path + ": the policy is out of range");
    try
    {
        std::unique_ptr<CConnection> connection = OpenSamConnection(path, settings);
        PrepareSamSchema(*connection, settings.policy);
        CTransaction transaction(*connection, CTransaction::EKind::Write);
        WritePolicy(*connection, policy);
        transaction.Commit();
    }
    catch (const std::exception& error)
    {
        throw CSamDatabaseError(path + ": " + error.what());
    }
}

bool SamDatabaseAnswers(const std::string& path, int busyTimeoutMs) noexcept
{
    try
    {
        CConnection connection(path, SQLITE_OPEN_READONLY, busyTimeoutMs);
        CQuery query(connection, "SELECT count(*) FROM users");
        return query.Step();
    }
    catch (...)
    {
        return false;
    }
}
