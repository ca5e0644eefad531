#include "host/LogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnholt::host
{

int OpenLogForAppending(const std::string& path)
{
    // O_NONBLOCK: a FIFO in the file's place must not hold the start.
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0640);
    if (fd < 0)
        return -1;
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        ::fcntl(fd, F_SETFL, O_APPEND) != 0)
    {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

} // namespace varnholt::host
