/*
 * Starts a worker program on one end of a socket pair and exchanges framed requests and answers
 * with it over the other. A call holds the object's lock from request to answer; after a failed
 * exchange the worker is killed and marked broken for good. Only the destructor reaps the process,
 * so its pid stays reserved until then.
 */
#include "platform/samba/WorkerProcess.h"

#include "platform/samba/WorkerProtocol.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
constexpr int kWorkerSocketFd = 3;

// posix_spawn's owned attributes and file actions.
struct CSpawnSetup
{
    CSpawnSetup()
    {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~CSpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    CSpawnSetup(const CSpawnSetup&) = delete;
    CSpawnSetup& operator=(const CSpawnSetup&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

// Polls every 5 ms until the grace time is over, looking at least once. A waitpid error other than
// EINTR also counts as exited, since there is then no child left to wait for.
bool WaitExited(pid_t pid, std::chrono::milliseconds grace)
{
    auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;)
    {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
} // namespace

std::unique_ptr<CWorkerProcess> CWorkerProcess::Start(const std::string& path)
{
    int ends[2];
    // Close-on-exec keeps both ends out of other programs the host starts; a stray copy of the
    // parent's end would stop the worker from seeing the socket close.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;
    CUniqueFd parent(ends[0]);
    // Above the standard streams and the worker's own descriptor, so that the
    // duplication below is never a no-op that would leave close-on-exec set.
    CUniqueFd child(::fcntl(ends[1], F_DUPFD_CLOEXEC, 10));
    ::close(ends[1]);
    if (!child)
        return nullptr;

    // posix_spawn rather than fork: the host has many threads, and only an
    // exec'd program starts clean of their locks.
    CSpawnSetup setup;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // A blocked or ignored signal would otherwise carry over from the host through exec.
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    // The attributes set above take effect only for the flags named here.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                    POSIX_SPAWN_SETPGROUP);
    // The source is 10 or higher, so neither this step nor the opens on 0 to 2 can overwrite it
    // first. The copy on 3 has no close-on-exec and survives into the program.
    posix_spawn_file_actions_adddup2(&setup.actions, child.Get(), kWorkerSocketFd);
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    // Returns an error number rather than -1. After success child closes on return, so the host
    // keeps no copy of the worker's end.
    if (posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv, environ) != 0)
        return nullptr;
    return std::unique_ptr<CWorkerProcess>(new CWorkerProcess(pid, std::move(parent)));
}

CWorkerProcess::~CWorkerProcess()
{
    // Must come before the wait: the closed socket is what tells the worker to exit.
    m_socket.Reset();
    if (!WaitExited(m_pid, std::chrono::milliseconds(500)))
    {
        ::kill(m_pid, SIGKILL);
        WaitExited(m_pid, std::chrono::seconds(10));
    }
}

std::optional<std::string> CWorkerProcess::Call(std::string_view request,
                                                std::chrono::milliseconds timeout)
{
    // Keeps one caller's request and answer together; another thread's frame in between would mix
    // up the answers.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_broken)
        return std::nullopt;
    std::string answer;
    if (SendFrame(m_socket.Get(), request) &&
        ReceiveFrame(m_socket.Get(), answer, static_cast<int>(timeout.count())))
        return answer;
    // A half-read answer cannot be resynchronised: this worker is done.
    m_broken = true;
    ::kill(m_pid, SIGKILL);
    return std::nullopt;
}

bool CWorkerProcess::IsBroken() const
{
    // Blocks while a call is running, up to the end of that call.
    std::lock_guard<std::mutex> hold(m_lock);
    return m_broken;
}
