#include "platform/system/RetiredIds.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The folder's lock for the life of the object.
class CFolderLock
{
public:
    explicit CFolderLock(const std::string& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        int status = -1;
        if (m_fd >= 0)
        {
            do
                status = ::flock(m_fd, LOCK_EX);
            while (status != 0 && errno == EINTR);
        }
        m_held = status == 0;
    }
    ~CFolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // and with it the lock
    }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;
    bool Held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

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

} // namespace

std::optional<CRetiredIds> ReadRetiredIds(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        std::error_code error;
        return std::filesystem::exists(path, error) || error ? std::nullopt
                                                             : std::optional(CRetiredIds{});
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return Parse(text.str());
}

bool RetireIds(const std::string& path, const CRetiredIds& ids)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return false;
    const CFolderLock lock(folder);
    if (!lock.Held())
        return false;
    const std::optional<CRetiredIds> recorded = ReadRetiredIds(path);
    // A record that cannot be read is not overwritten: it may hold more.
    if (!recorded)
        return false;
    const auto highest = [](std::optional<std::uint32_t> given, std::optional<std::uint32_t> kept) {
        return given && kept ? std::max(*given, *kept) : given ? given : kept;
    };
    const std::optional<std::uint32_t> uid = highest(ids.uid, recorded->uid);
    const std::optional<std::uint32_t> gid = highest(ids.gid, recorded->gid);
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (uid)
            file << "uid " << *uid << "\n";
        if (gid)
            file << "gid " << *gid << "\n";
        file.flush();
        if (!file)
            return false;
    }
    ::chmod(temporary.c_str(), 0644);
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return synced && std::rename(temporary.c_str(), path.c_str()) == 0;
}
