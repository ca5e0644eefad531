/*
 * Runs one of a fixed set of system account tools and returns its exit code and the start of its
 * error output. RunShadowTool connects the tool's standard input to a socket pair and its error
 * output to a pipe, spawns it with a clean signal state and a fixed environment, sends the input,
 * reads the errors to their end and then reaps the process. The small classes release descriptors
 * and spawn settings on each early return.
 */
#include "platform/system/ShadowTools.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// What is kept of a tool's error output.
constexpr std::size_t kMaxErrorBytes = 4096;

// Close resets the number to -1, so the destructor cannot close it a second time, when the number
// might already belong to another open file.
class CFd
{
public:
    explicit CFd(int fd = -1) : m_fd(fd) {}
    ~CFd() { Close(); }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

class CSpawnActions
{
public:
    CSpawnActions() { ::posix_spawn_file_actions_init(&m_actions); }
    ~CSpawnActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    CSpawnActions(const CSpawnActions&) = delete;
    CSpawnActions& operator=(const CSpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class CSpawnAttributes
{
public:
    CSpawnAttributes() { ::posix_spawnattr_init(&m_attributes); }
    ~CSpawnAttributes() { ::posix_spawnattr_destroy(&m_attributes); }
    CSpawnAttributes(const CSpawnAttributes&) = delete;
    CSpawnAttributes& operator=(const CSpawnAttributes&) = delete;
    posix_spawnattr_t* Get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// Sends all of input (a socket, so that a tool that exits early raises no
// SIGPIPE here) and closes the sending side.
void SendInput(CFd& socket, std::string_view input)
{
    std::size_t sent = 0;
    while (sent < input.size())
    {
        const ssize_t n =
            ::send(socket.Get(), input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A tool that stops reading is no error here; the rest of the input is dropped and the
        // exit code tells how it went.
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    // The close is what gives the tool its end of input. A tool that reads to the end would
    // otherwise wait forever, and ReadErrors with it.
    socket.Close();
}

std::string ReadErrors(CFd& pipe)
{
    std::string errors;
    char chunk[1024];
    for (;;)
    {
        const ssize_t n = ::read(pipe.Get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return errors;
        // Reading goes on past the limit, because a tool facing a full pipe would block and never
        // exit. The limit is checked before appending, so the text can run over by less than one
        // chunk: 4095 bytes held plus 1024 gives 5119.
        if (errors.size() < kMaxErrorBytes)
            errors.append(chunk, static_cast<std::size_t>(n));
    }
}

int WaitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR)
            return -1;
    }
    // A tool ended by a signal has no exit code and gives -1, as does a failed wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

const char* ShadowToolPath(EShadowTool tool)
{
    switch (tool)
    {
    case EShadowTool::UserAdd:
        return "/usr/sbin/useradd";
    case EShadowTool::UserMod:
        return "/usr/sbin/usermod";
    case EShadowTool::UserDel:
        return "/usr/sbin/userdel";
    case EShadowTool::ChPasswd:
        return "/usr/sbin/chpasswd";
    case EShadowTool::Chage:
        return "/usr/bin/chage";
    case EShadowTool::GPasswd:
        return "/usr/bin/gpasswd";
    case EShadowTool::Faillock:
        return "/usr/sbin/faillock";
    case EShadowTool::GroupAdd:
        return "/usr/sbin/groupadd";
    case EShadowTool::GroupDel:
        return "/usr/sbin/groupdel";
    }
    return "/nonexistent";
}

CToolResult RunShadowTool(EShadowTool tool, const std::vector<std::string>& arguments,
                          std::string_view input)
{
    CToolResult result;
    int inputPair[2];
    int errorPipe[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputPair) != 0)
        return result;
    // Wrapped at once, so that the return after a failed pipe2 closes both ends.
    CFd inputOurs(inputPair[0]), inputTheirs(inputPair[1]);
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return result;
    CFd errorsOurs(errorPipe[0]), errorsTheirs(errorPipe[1]);

    CSpawnActions actions;
    ::posix_spawn_file_actions_adddup2(actions.Get(), inputTheirs.Get(), 0);
    ::posix_spawn_file_actions_addopen(actions.Get(), 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.Get(), errorsTheirs.Get(), 2);
    // Every other descriptor is close-on-exec in this program, and the
    // tools start with the signals as the system sets them.
    CSpawnAttributes attributes;
    // A blocked or ignored signal is inherited across exec, so the mask is emptied and every
    // signal is set back to its default.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(attributes.Get(), &none);
    ::posix_spawnattr_setsigdefault(attributes.Get(), &all);
    ::posix_spawnattr_setflags(attributes.Get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const char* path = ShadowToolPath(tool);
    std::vector<char*> argv;
    std::string name = path;
    argv.push_back(name.data());
    // argv holds pointers into name and these copies, since posix_spawn wants mutable strings.
    // Neither may change between here and the spawn, or the pointers could dangle.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    char pathVariable[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char locale[] = "LC_ALL=C";
    // Nothing of this process's own environment reaches the tool, and the C locale keeps its
    // messages untranslated.
    char* environment[] = {pathVariable, locale, nullptr};

    pid_t pid = 0;
    if (::posix_spawn(&pid, path, actions.Get(), attributes.Get(), argv.data(), environment) != 0)
        return result;
    // The tool has its own duplicates by now. If this process kept the pipe's writing end open,
    // ReadErrors would never see the end of the output.
    inputTheirs.Close();
    errorsTheirs.Close();
    SendInput(inputOurs, input);
    result.errors = ReadErrors(errorsOurs);
    result.exitCode = WaitFor(pid);
    return result;
}
