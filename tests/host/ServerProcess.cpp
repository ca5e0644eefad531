/*
 * Runs the program under test as a child process, either as a long-lived server or as a single
 * command, and captures its standard output through a pipe and its standard error through a
 * temporary file. The server constructor builds the arguments, spawns the child and waits for its
 * first output line, from which it takes the port. WaitExit then collects the exit state and the
 * remaining output, while the destructor kills a child that is still held and deletes the
 * temporary files. Spawn, ReadLine, ReadAll and Reap carry the process handling that both ways of
 * running share.
 */
#include "tests/host/ServerProcess.h"

#include "tests/host/HttpClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnholt::host::test
{

namespace
{

using Clock = std::chrono::steady_clock;

// The defaults double as the failure result, so callers test pid before relying on the child.
struct CChild
{
    pid_t pid = -1;
    int out = -1;
};

CChild Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& errPath, const std::string& input = "")
{
    int pipeFds[2];
    // Close-on-exec keeps the spare pipe ends out of the program; the copies dup2 makes lack the
    // flag and survive execv.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    // Small inputs only: the pipe holds them before the child runs.
    int inFds[2];
    if (pipe2(inFds, O_CLOEXEC) != 0)
        return {};
    if (!input.empty() && write(inFds[1], input.data(), input.size()) < 0)
        return {};
    // With the write end closed before the fork, the child reads end of file right after the
    // input, or at once when there is none.
    close(inFds[1]);
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(inFds[0], STDIN_FILENO);
        dup2(pipeFds[1], STDOUT_FILENO);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0)
            dup2(err, STDERR_FILENO);
        // putenv stores the pointer itself, which is fine here because the strings stay in the
        // child's memory until execv.
        for (const auto& entry : env)
            putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(VARNHOLT_PROGRAM));
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(VARNHOLT_PROGRAM, argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied
        // from the parent.
        _exit(127);
    }
    // While the parent held this write end, ReadAll would not see the end of the output.
    close(pipeFds[1]);
    close(inFds[0]);
    return {pid, pipeFds[0]};
}

// Reads from fd until a line feed, the end or the deadline.
std::string ReadLine(int fd, Clock::time_point deadline, std::string& rest)
{
    std::string text;
    while (text.find('\n') == std::string::npos)
    {
        // The remaining time is worked out again on each pass, so output arriving in pieces cannot
        // extend the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const auto newline = text.find('\n');
    if (newline == std::string::npos)
        return text;
    // One read can fetch more than a line; the surplus is handed back so that WaitExit can put it
    // in front of the later output.
    rest = text.substr(newline + 1);
    return text.substr(0, newline);
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Polls about every 10 ms. On timeout it kills and reaps the child, then returns the result with
// its initial values.
CExit Reap(pid_t pid, int timeoutMs)
{
    CExit result;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0)
    {
        if (Clock::now() > deadline)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return result;
        }
        usleep(10000);
    }
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

unsigned PortOf(const std::string& line)
{
    const auto colon = line.rfind(':');
    if (colon == std::string::npos)
        return 0;
    return static_cast<unsigned>(std::strtoul(line.c_str() + colon + 1, nullptr, 10));
}

} // namespace

std::string TemporaryPath(const std::string& stem)
{
    // The process id separates concurrent test runs and the counter separates calls within one, as
    // in "/tmp/varnholt-host-test-812-1-stderr".
    static std::atomic<int> counter{0};
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/varnholt-host-test-" + std::to_string(getpid()) +
           "-" + std::to_string(++counter) + "-" + stem;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void RemoveStore(const std::string& path)
{
    // The empty suffix stands for the store itself. Files that don't exist are passed over, as the
    // result of unlink is ignored.
    for (const char* suffix : {"", "-wal", "-shm", "-journal", ".admin-password"})
        unlink((path + suffix).c_str());
}

CServerProcess::CServerProcess(const std::vector<std::string>& extraArgs,
                               const std::vector<std::string>& env)
    : m_errPath(TemporaryPath("stderr"))
{
    // Port 0 lets the system pick a free port, so servers can run side by side.
    std::vector<std::string> args = {"serve", "--listen", "127.0.0.1:0", "--module",
                                     VARNHOLT_TEST_MODULE};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    const auto store = std::find(extraArgs.begin(), extraArgs.end(), "--store");
    // A server of a Samba domain, or of the machine's own accounts, has no
    // database of its own.
    const bool domain =
        std::find(extraArgs.begin(), extraArgs.end(), "--samba") != extraArgs.end() ||
        std::find(extraArgs.begin(), extraArgs.end(), "--system") != extraArgs.end();
    // A store named by the caller is used but not owned, so the destructor leaves it in place.
    if (store != extraArgs.end() && store + 1 != extraArgs.end())
    {
        m_storePath = *(store + 1);
    }
    else if (!domain)
    {
        m_storePath = TemporaryPath("accounts.db");
        m_ownsStore = true;
        args.insert(args.end(), {"--store", m_storePath});
    }
    // This must be checked before Spawn, since the server may create the store.
    struct stat existing;
    const bool fresh = stat(m_storePath.c_str(), &existing) != 0;
    const CChild child = Spawn(args, env, m_errPath);
    m_pid = child.pid;
    m_out = child.out;
    if (m_pid < 0)
        return;
    m_firstLine = ReadLine(m_out, Clock::now() + std::chrono::seconds(10), m_outRest);
    // Searching backwards from position 0 matches only a prefix.
    if (m_firstLine.rfind("Varnholt is serving at http", 0) == 0)
        m_port = PortOf(m_firstLine.substr(0, m_firstLine.size() - 1));
    if (fresh && !m_storePath.empty())
    {
        m_adminPassword = ReadWholeFile(m_storePath + ".admin-password");
        if (!m_adminPassword.empty() && m_adminPassword.back() == '\n')
            m_adminPassword.pop_back();
    }
}

std::string CServerProcess::AdminAuthorization() const
{
    return BasicAuthorization("Administrator", m_adminPassword);
}

CServerProcess::~CServerProcess()
{
    // The check matters: kill with a pid of -1 would signal every process the user may signal.
    if (m_pid > 0)
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        close(m_out);
    unlink(m_errPath.c_str());
    if (m_ownsStore)
        RemoveStore(m_storePath);
}

void CServerProcess::Signal(int signal) const
{
    if (m_pid > 0)
        kill(m_pid, signal);
}

CExit CServerProcess::WaitExit(int timeoutMs)
{
    CExit result = Reap(m_pid, timeoutMs);
    // The pid has been reaped and may be reused, so Signal and the destructor must no longer act
    // on it.
    m_pid = -1;
    result.out = m_outRest + ReadAll(m_out);
    result.err = ReadWholeFile(m_errPath);
    return result;
}

CExit RunProgram(const std::vector<std::string>& args, int timeoutMs, const std::string& input)
{
    const std::string errPath = TemporaryPath("stderr");
    const CChild child = Spawn(args, {}, errPath, input);
    CExit result = Reap(child.pid, timeoutMs);
    result.out = ReadAll(child.out);
    close(child.out);
    result.err = ReadWholeFile(errPath);
    unlink(errPath.c_str());
    return result;
}

} // namespace varnholt::host::test
