/*
 * Runs Debian's Apache from a generated configuration in a temporary folder, either as a syntax
 * check that ends by itself or as a server that lives as long as its object. Both ways make the
 * folder first and then write a configuration for a port found free just before. For a server, the
 * extension and any certificate must also be in place before the process is forked, and the start
 * then polls until the pid file exists and the port takes a connection. The process id is the
 * state that starting, signalling and stopping share: it is positive only while there is a process
 * to signal or reap.
 */
#include "tests/apache/ApacheServer.h"

#include "tests/host/HttpClient.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varnholt::apache::test
{

namespace
{

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Apache will not run its children as root; Debian's server user.
constexpr const char* kChildUser = "www-data";
// Each attempt takes a new port, because another process can grab the last one before Apache binds
// it. If every attempt times out and each stop also runs to its limit, the constructor takes about
// 3 * (15 + 15) = 90 seconds.
constexpr int kStartAttempts = 3;
constexpr auto kStartTimeout = std::chrono::seconds(15);
constexpr auto kStopTimeout = std::chrono::seconds(15);

// @FOLDER@ stands for the server's folder in the options' texts.
std::string WithFolder(std::string text, const std::string& folder)
{
    // The search resumes where the replacement begins, so the folder's name must not contain the
    // mark itself; 8 is the mark's length.
    for (auto at = text.find("@FOLDER@"); at != std::string::npos; at = text.find("@FOLDER@", at))
        text.replace(at, 8, folder);
    return text;
}

bool IsRoot()
{
    return ::geteuid() == 0;
}

// A file that cannot be opened reads as "", so a log that is not there yet looks like an empty
// one.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is on file before a
    // program started next reads it. An earlier file of that name is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// A port that was free a moment ago.
unsigned FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    unsigned port = 0;
    // Binding to port 0 lets the kernel choose, and getsockname tells what it chose. If either
    // call fails, the result is 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool Answers(unsigned port)
{
    return host::test::CConnection(port, 1000).Connected();
}

// Runs a program to its end; true when it exits with 0.
bool Run(const std::vector<std::string>& args, const std::string& outputPath)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // execv does no PATH search, so the first argument has to be a full path. The pointers
        // lead into args, which stays alive in the child until the exec.
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // A failed fork, a death by signal and the 127 of a failed exec all count as false.
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A certificate for 127.0.0.1 that lives as long as the folder.
bool MakeCertificate(const std::string& folder)
{
    // The key is written without a passphrase (-nodes), so Apache can load it with nobody there to
    // type one.
    return Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                "-keyout", folder + "/tls.key", "-out", folder + "/tls.crt"},
               folder + "/logs/openssl.out");
}

std::string LoadModules(bool tls)
{
    std::string lines;
    for (const char* name : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user",
                             "auth_basic", "alias", "ssl", "socache_shmcb"})
    {
        const std::string module = name;
        if (!tls && (module == "ssl" || module == "socache_shmcb"))
            continue;
        // For example, alias becomes "LoadModule alias_module", followed by the module folder and
        // "/mod_alias.so".
        lines +=
            "LoadModule " + module + "_module " VARNHOLT_APACHE_MODULES "/mod_" + module + ".so\n";
    }
    return lines;
}

std::string Configuration(const std::string& folder, unsigned port, const CApacheOptions& options)
{
    const std::string site = "127.0.0.1:" + std::to_string(port);
    std::ostringstream config;
    // With children = 2 the limits come out as 2 processes of 8 threads, so 16 request workers and
    // 16 spare threads as both minimum and maximum.
    config << "ServerRoot \"" << folder << "\"\n"
           << "Listen " << site << "\n"
           << "ServerName 127.0.0.1\n"
           << "PidFile \"" << folder << "/run/httpd.pid\"\n"
           << "DefaultRuntimeDir \"" << folder << "/run\"\n"
           << "ErrorLog \"" << folder << "/logs/error.log\"\n"
           << "LogLevel info\n"
           << LoadModules(options.tls)
           // Children of a few threads each, all of them started and kept.
           << "StartServers " << options.children << "\nServerLimit " << options.children
           << "\nThreadLimit 8\nThreadsPerChild 8\nMaxRequestWorkers " << 8 * options.children
           << "\nMinSpareThreads " << 8 * options.children << "\nMaxSpareThreads "
           << 8 * options.children << "\n";
    if (IsRoot())
        config << "User " << kChildUser << "\nGroup " << kChildUser << "\n";
    config << "LogFormat \"%h %l %u %t \\\"%r\\\" %>s %b\" common\n"
           << "CustomLog \"" << folder << "/logs/access.log\" common\n"
           << "Define VARNHOLT_LIB " << fs::path(VARNHOLT_MOD_VARNHOLT).parent_path().string()
           << "\n"
           << "Define VARNHOLT_EXTENSION " << folder << "/extension.so\n"
           << "Define VARNHOLT_STORE " << folder << "/db/accounts.db\n"
           << "Define VARNHOLT_SITE " << site << "\n";
    if (!options.sambaServer.empty())
        config << "Define VARNHOLT_SAMBA " << options.sambaServer << "\n"
               << "Define VARNHOLT_SAMBA_WORKGROUP " << options.sambaWorkgroup << "\n";
    if (options.system)
        config << "Define VARNHOLT_SYSTEM\n";
    if (options.tls)
        config << "Define VARNHOLT_TLS_CERT " << folder << "/tls.crt\n"
               << "Define VARNHOLT_TLS_KEY " << folder << "/tls.key\n";
    else
        config << "Define VARNHOLT_PLAIN_HTTP_ON_LOOPBACK\n";
    // Apache reads from top to bottom, so the names defined above must come before the Include
    // that uses them. The extra lines come last, where they can override what the example sets.
    config << "Include \"" << VARNHOLT_APACHE_CONF << "\"\n"
           << WithFolder(options.extraConfig, folder) << "\n";
    return config.str();
}

// The server's folder, readable by its children; the database's folder
// theirs, since SQLite makes files beside the database.
std::string MakeFolder()
{
    char pattern[] = "/tmp/varnholt-apache-XXXXXX";
    if (!::mkdtemp(pattern))
        return "";
    // mkdtemp creates the folder with mode 0700; unless that is widened, children running as
    // another user could not enter it.
    const std::string folder = pattern;
    ::chmod(folder.c_str(), 0755);
    // These must exist before anything runs: Apache does not create the folder of its logs, and
    // the output of the started programs goes to logs as well.
    for (const char* sub : {"/logs", "/run", "/db"})
        fs::create_directory(folder + sub);
    if (IsRoot())
    {
        if (const passwd* user = ::getpwnam(kChildUser))
        {
            ::chown((folder + "/db").c_str(), user->pw_uid, user->pw_gid);
        }
    }
    return folder;
}

} // namespace

// The result depends on the configuration text alone: options.extension is not used. Without a
// folder the result is a failed check with no output.
CConfigCheck CheckConfiguration(const CApacheOptions& options)
{
    const std::string folder = MakeFolder();
    if (folder.empty())
        return {};
    const std::string configPath = folder + "/httpd.conf";
    WriteFile(configPath, Configuration(folder, FreePort(), options));
    const std::string outputPath = folder + "/logs/configtest.out";
    CConfigCheck check;
    check.syntaxOk = Run({VARNHOLT_APACHE_BINARY, "-t", "-f", configPath}, outputPath);
    // The output has to be read before the folder that holds it is removed.
    check.output = ReadFile(outputPath);
    std::error_code error;
    fs::remove_all(folder, error);
    return check;
}

// Any step that fails leaves m_started false and returns early; the destructor still removes
// whatever was made.
CApacheServer::CApacheServer(const CApacheOptions& options) : m_folder(MakeFolder())
{
    if (m_folder.empty())
        return;
    m_storePath = m_folder + "/db/accounts.db";
    std::error_code error;
    fs::copy_file(options.extension, m_folder + "/extension.so", error);
    if (error || (options.tls && !MakeCertificate(m_folder)))
        return;
    for (int attempt = 0; attempt < kStartAttempts && !m_started; ++attempt)
        m_started = Start(options);
    if (m_started)
    {
        // The password file lies beside the database, so it can be read only after a successful
        // start. Where there is no such file, the password stays empty.
        m_adminPassword = ReadFile(m_storePath + ".admin-password");
        while (!m_adminPassword.empty() && m_adminPassword.back() == '\n')
            m_adminPassword.pop_back();
    }
}

bool CApacheServer::Start(const CApacheOptions& options)
{
    m_port = FreePort();
    const std::string configPath = m_folder + "/httpd.conf";
    WriteFile(configPath, Configuration(m_folder, m_port, options));
    const std::string outputPath = m_folder + "/logs/stderr.log";
    // Built before the fork, since putenv keeps the pointer it is given instead of copying; the
    // strings must last until the exec.
    std::vector<std::string> environment;
    for (const auto& entry : options.environment)
        environment.push_back(WithFolder(entry, m_folder));
    // With -DFOREGROUND Apache does not detach, so this id stays that of the server's parent
    // process, which Signal and Stop address.
    m_pid = ::fork();
    if (m_pid == 0)
    {
        // A group of its own, so that its children can be found by it.
        ::setpgid(0, 0);
        const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        for (auto& entry : environment)
            ::putenv(const_cast<char*>(entry.c_str()));
        ::execl(VARNHOLT_APACHE_BINARY, VARNHOLT_APACHE_BINARY, "-f", configPath.c_str(),
                "-DFOREGROUND", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (m_pid < 0)
        return false;
    const auto deadline = Clock::now() + kStartTimeout;
    while (Clock::now() < deadline)
    {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
        {
            // The process has been reaped and its id may be reused, so it must not be signalled
            // again.
            m_pid = -1; // ended: the port was taken, or the configuration is wrong
            return false;
        }
        // The parent writes its pid once its start is done (the database
        // made) and it begins to serve; it listens already before that.
        if (fs::exists(m_folder + "/run/httpd.pid") && Answers(m_port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A server that is too slow must be gone before the next attempt, which uses the same folder,
    // pid file and database.
    Stop();
    return false;
}

void CApacheServer::Signal(int signal) const
{
    // The check matters: kill with -1 would signal every process the caller is allowed to reach.
    if (m_pid > 0)
        ::kill(m_pid, signal);
}

void CApacheServer::Stop()
{
    // Makes a second call harmless, such as the destructor's after a test has stopped the server
    // itself.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = Clock::now() + kStopTimeout;
    int status = 0;
    // waitpid gives 0 while the parent still runs; its id or an error ends the wait. A parent that
    // outlasts the deadline is killed with its group below, which it leads.
    while (::waitpid(m_pid, &status, WNOHANG) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Whatever of its group is left: its own children, by the group's id.
    ::kill(-m_pid, SIGKILL);
    ::waitpid(m_pid, &status, WNOHANG);
    m_pid = -1;
}

CApacheServer::~CApacheServer()
{
    Stop();
    // Setting the variable to any value, even an empty one, keeps the folder for a look at the
    // logs.
    if (!m_folder.empty() && !std::getenv("VARNHOLT_KEEP_APACHE"))
    {
        std::error_code error;
        fs::remove_all(m_folder, error);
    }
}

std::string CApacheServer::Problem() const
{
    // stderr.log is opened for appending, so it holds the output of all start attempts, not just
    // the last.
    return "apache2 in " + m_folder + ":\n" + ReadFile(m_folder + "/logs/stderr.log") + ErrorLog();
}

std::string CApacheServer::AdminAuthorization() const
{
    return host::test::BasicAuthorization("Administrator", m_adminPassword);
}

std::string CApacheServer::AccessLog() const
{
    return ReadFile(m_folder + "/logs/access.log");
}

std::string CApacheServer::ErrorLog() const
{
    return ReadFile(m_folder + "/logs/error.log");
}

std::string CApacheServer::AccessLogLine(const std::vector<std::string>& texts) const
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // The log is read anew each round, and at least once. The texts may stand in any order within
    // the line; an empty list matches the first line there is.
    do
    {
        std::istringstream lines(AccessLog());
        for (std::string line; std::getline(lines, line);)
        {
            bool all = true;
            for (const auto& text : texts)
                all = all && line.find(text) != std::string::npos;
            if (all)
                return line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    return "";
}

} // namespace varnholt::apache::test
