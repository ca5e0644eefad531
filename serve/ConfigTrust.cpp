/*
 * Decides, for a process running as root, whether another account could change the configuration
 * file or put a different one in its place. The open file's owner and mode come first, then a
 * check that the path still leads to that same file, and last a walk up the folders of both the
 * real path and the path as given. The first objection is returned as text.
 */
#include "serve/ConfigTrust.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace varnholt::host
{

namespace
{

bool OthersMayWrite(const struct stat& info)
{
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Why the folder, or a folder above it, lets another account replace what
// it holds; null when none does.
std::optional<std::string> FolderProblem(std::string folder)
{
    for (;;)
    {
        struct stat info
        {
        };
        if (::lstat(folder.c_str(), &info) != 0)
            return folder + ": " + std::strerror(errno);
        // A link's own bits say nothing; the folder holding it is checked
        // next, and where it leads by the real path.
        if (!S_ISLNK(info.st_mode) &&
            (info.st_uid != 0 || (OthersMayWrite(info) && (info.st_mode & S_ISVTX) == 0)))
            return "the folder " + folder + " may be written by another account than root";
        // Each pass drops the last component: "/etc/varnholt" is followed by "/etc" and then "/",
        // which is itself checked before the walk ends.
        const std::size_t slash = folder.find_last_of('/');
        if (folder == "/" || slash == std::string::npos)
            return std::nullopt;
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
}

std::string Absolute(const std::string& path)
{
    // A relative name has to be joined to the working directory, or the folders above that would
    // escape the walk: "conf/a" in /srv becomes "/srv/conf/a".
    if (!path.empty() && path.front() == '/')
        return path;
    char here[PATH_MAX];
    return ::getcwd(here, sizeof here) ? std::string(here) + "/" + path : path;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

} // namespace

std::optional<std::string> ConfigWriterProblem(int fd, const std::string& path)
{
    if (::geteuid() != 0)
        return std::nullopt;
    struct stat opened
    {
    };
    if (::fstat(fd, &opened) != 0)
        return std::string(std::strerror(errno));
    if (opened.st_uid != 0 || OthersMayWrite(opened))
        return std::string("the file may be written by another account than root");
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::string(std::strerror(errno));
    // realpath allocated the buffer; copying and freeing it here keeps the returns below from
    // leaking it.
    const std::string realPath = real;
    std::free(real);
    struct stat there
    {
    };
    // Device and inode number together identify a file, so a difference means the path now leads
    // elsewhere than fd.
    if (::stat(realPath.c_str(), &there) != 0 || there.st_dev != opened.st_dev ||
        there.st_ino != opened.st_ino)
        return std::string("the file was replaced while it was read");
    if (auto problem = FolderProblem(FolderOf(realPath)))
        return problem;
    return FolderProblem(FolderOf(Absolute(path)));
}

} // namespace varnholt::host
