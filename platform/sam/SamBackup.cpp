#include "platform/sam/SamBackup.h"

#include "platform/sam/SamConnection.h"
#include "platform/sam/SamSchema.h"
#include "platform/sam/Sqlite.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace
{

// Claims destination with its final mode before SQLite opens it: O_EXCL
// refuses an existing file or link, and SQLite gives the copy's -wal and
// -shm files the mode of the database file.
void ClaimDestination(const std::string& destination)
{
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        ::close(fd);
        return;
    }
    if (errno == EEXIST)
        throw CSamDatabaseError(destination + " exists already; a backup never replaces a file");
    throw CSamDatabaseError(destination + ": " + std::strerror(errno));
}

// Removes a half-made copy unless the copy was finished.
class CUnfinishedCopy
{
public:
    explicit CUnfinishedCopy(std::string path) : m_path(std::move(path)) {}
    ~CUnfinishedCopy()
    {
        if (m_finished)
            return;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            ::unlink((m_path + suffix).c_str());
    }
    CUnfinishedCopy(const CUnfinishedCopy&) = delete;
    CUnfinishedCopy& operator=(const CUnfinishedCopy&) = delete;

    void Finish() { m_finished = true; }

private:
    std::string m_path;
    bool m_finished = false;
};

struct CBackupDeleter
{
    void operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }
};

// All pages in one step: one read transaction, so one consistent state. A
// writer that holds the lock while the copy starts is waited for, at most
// the busy timeout.
void CopyPages(CConnection& source, CConnection& copy, int busyTimeoutMs)
{
    const std::unique_ptr<sqlite3_backup, CBackupDeleter> backup(
        sqlite3_backup_init(copy.Handle(), "main", source.Handle(), "main"));
    if (!backup)
        copy.Fail(sqlite3_errcode(copy.Handle()), "starting the backup");
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
    for (;;)
    {
        const int code = sqlite3_backup_step(backup.get(), -1);
        if (code == SQLITE_DONE)
            return;
        const bool waits = code == SQLITE_BUSY || code == SQLITE_LOCKED;
        if (!waits || std::chrono::steady_clock::now() > deadline)
            throw CSqliteError(code, std::string("copying the database: ") + sqlite3_errstr(code));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CheckCopy(CConnection& copy)
{
    CQuery check(copy, "PRAGMA quick_check");
    if (!check.Step() || check.Text(0) != "ok")
        throw CSqliteError(SQLITE_CORRUPT, "the copy fails its check");
}

} // namespace

void BackUpSamDatabase(const std::string& path, const std::string& destination,
                       const CSamSettings& settings)
{
    std::unique_ptr<CConnection> source;
    try
    {
        source = OpenSamConnection(path, settings);
        PrepareSamSchema(*source, settings.policy);
    }
    catch (const std::exception& error)
    {
        throw CSamDatabaseError(path + ": " + error.what());
    }
    ClaimDestination(destination);
    CUnfinishedCopy unfinished(destination);
    try
    {
        {
            CConnection copy(destination, SQLITE_OPEN_READWRITE, settings.busyTimeoutMs);
            CopyPages(*source, copy, settings.busyTimeoutMs);
            // A database the server made is in WAL mode; the copy is too.
            copy.Execute("PRAGMA journal_mode = WAL");
            CheckCopy(copy);
        } // closing the only connection folds the copy's log into the file
        unfinished.Finish();
    }
    catch (const std::exception& error)
    {
        throw CSamDatabaseError(destination + ": " + error.what());
    }
}
