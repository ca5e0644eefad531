#include "platform/system/RetiredIds.h"

#include "platform/netapi/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A descriptor, closed at the end of its scope.
class CFd
{
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Whether only this process's account (or root) can have written what fd
// refers to: owned by one of them, writable by nobody else. A folder or a
// record another account may write could have been lowered by it.
bool OnlyOursCanWrite(int fd)
{
    struct stat state
    {
    };
    return ::fstat(fd, &state) == 0 && (state.st_uid == 0 || state.st_uid == ::geteuid()) &&
           (state.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder's lock for the life of the object, on a folder that only root
// can write (so that nobody else can place a file or a link in it).
class CFolderLock
{
public:
    explicit CFolderLock(const std::string& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        int status = -1;
        if (m_fd.Get() >= 0 && OnlyOursCanWrite(m_fd.Get()))
        {
            do
                status = ::flock(m_fd.Get(), LOCK_EX);
            while (status != 0 && errno == EINTR);
        }
        m_held = status == 0;
    }
    bool Held() const { return m_held; }
    int Folder() const { return m_fd.Get(); }

private:
    CFd m_fd; // closing it ends the lock
    bool m_held = false;
};

// Makes the folder and those above it that are missing, each open to its
// owner's writes alone whatever the process's mask lets through.
bool MakeFolder(const std::filesystem::path& folder)
{
    if (::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST)
        return true;
    const std::filesystem::path above = folder.parent_path();
    if (errno != ENOENT || above.empty() || above == folder || !MakeFolder(above))
        return false;
    return ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

std::optional<std::uint32_t> Number(std::string_view text)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<CRetiredIds> Parse(const std::string& text)
{
    CRetiredIds ids;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const auto value = space == std::string::npos
                               ? std::nullopt
                               : Number(std::string_view(line).substr(space + 1));
        if (!value || (key != "uid" && key != "gid"))
            return std::nullopt;
        (key == "uid" ? ids.uid : ids.gid) = value;
    }
    return ids;
}

// The record named name in the open folder: none when it is missing;
// nothing when it is a link, not a plain file, writable by others or
// unreadable.
std::optional<CRetiredIds> ReadIn(int folder, const std::string& name)
{
    const CFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.Get() < 0)
        return errno == ENOENT ? std::optional(CRetiredIds{}) : std::nullopt;
    struct stat state
    {
    };
    if (::fstat(file.Get(), &state) != 0 || !S_ISREG(state.st_mode) ||
        !OnlyOursCanWrite(file.Get()))
        return std::nullopt;
    std::string text;
    char buffer[512];
    for (;;)
    {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // The record is two short lines: anything longer is not it.
        if (text.size() > 4096)
            return std::nullopt;
    }
    return Parse(text);
}

} // namespace

std::optional<CRetiredIds> ReadRetiredIds(const std::string& path)
{
    const std::filesystem::path whole(path);
    const CFd folder(::open(whole.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
        return errno == ENOENT ? std::optional(CRetiredIds{}) : std::nullopt;
    if (!OnlyOursCanWrite(folder.Get()))
        return std::nullopt;
    return ReadIn(folder.Get(), whole.filename().string());
}

bool RetireIds(const std::string& path, const CRetiredIds& ids)
{
    const std::filesystem::path whole(path);
    if (!MakeFolder(whole.parent_path()))
        return false;
    const CFolderLock lock(whole.parent_path().string());
    if (!lock.Held())
        return false;
    const std::string name = whole.filename().string();
    const std::optional<CRetiredIds> recorded = ReadIn(lock.Folder(), name);
    // A record that cannot be read is not overwritten: it may hold more.
    if (!recorded)
        return false;
    const auto highest = [](std::optional<std::uint32_t> given, std::optional<std::uint32_t> kept) {
        return given && kept ? std::max(*given, *kept) : given ? given : kept;
    };
    const std::optional<std::uint32_t> uid = highest(ids.uid, recorded->uid);
    const std::optional<std::uint32_t> gid = highest(ids.gid, recorded->gid);
    std::string text;
    if (uid)
        text += "uid " + std::to_string(*uid) + "\n";
    if (gid)
        text += "gid " + std::to_string(*gid) + "\n";
    // A new file of root's own, never one left or placed there before
    // (only root can place one in the folder; a crash may leave one).
    const std::string temporary = name + ".new";
    if (::unlinkat(lock.Folder(), temporary.c_str(), 0) != 0 && errno != ENOENT)
        return false;
    const CFd file(::openat(lock.Folder(), temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.Get() < 0)
        return false;
    const bool written = ::fchmod(file.Get(), 0644) == 0 &&
                         varnholt::netapi::WriteAll(file.Get(), text) && ::fsync(file.Get()) == 0;
    if (written && ::renameat(lock.Folder(), temporary.c_str(), lock.Folder(), name.c_str()) == 0)
        return true;
    ::unlinkat(lock.Folder(), temporary.c_str(), 0);
    return false;
}
