// Debian's apache2 started for one test suite: its own ServerRoot, pid file,
// logs and account database in a temporary folder, listening on a free
// loopback port, with the example configuration apache/varnholt.conf and
// mod_varnholt hosting the given extension module. As root (CI) its
// children run as www-data; otherwise as the invoking user.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace varnholt::apache::test
{

struct CApacheOptions
{
    // The extension module the children load (copied into the server's
    // folder, which the children can read whoever they run as).
    std::string extension;
    // The example's TLS site with a throw-away certificate, instead of
    // plain HTTP on loopback.
    bool tls = false;
    // A Samba domain controller (and its workgroup) instead of a new
    // embedded database.
    std::string sambaServer;
    std::string sambaWorkgroup;
    // This machine's own accounts (VarnholtSystem On) instead; needs root.
    bool system = false;
    // Extra lines for the end of the server's configuration; @FOLDER@
    // stands for Folder().
    std::string extraConfig;
    // Server children, each of 8 threads. More than one: whichever child
    // takes a request must answer alike.
    unsigned children = 1;
    // "NAME=value" entries for the server's environment, which its children
    // inherit; @FOLDER@ in a value stands for Folder().
    std::vector<std::string> environment;
};

// What `apache2 -t` says of the configuration that CApacheServer would start
// with: it reads it, each directive checked as it comes, and stops before
// the server would start.
struct CConfigCheck
{
    bool syntaxOk = false;
    std::string output;
};
CConfigCheck CheckConfiguration(const CApacheOptions& options);

class CApacheServer
{
public:
    // Starts the server and waits until it answers; Started() tells whether
    // it did, Problem() why not.
    explicit CApacheServer(const CApacheOptions& options);
    // Stops the server and its children and removes the folder.
    ~CApacheServer();
    // Stops the server and its children (SIGTERM, as `apache2ctl stop`);
    // the folder stays until the object goes.
    void Stop();
    // Sends a signal to the server's parent process (SIGUSR1: a graceful
    // restart, as `apache2ctl graceful` and logrotate do).
    void Signal(int signal) const;

    CApacheServer(const CApacheServer&) = delete;
    CApacheServer& operator=(const CApacheServer&) = delete;

    bool Started() const { return m_started; }
    std::string Problem() const;
    unsigned Port() const { return m_port; }
    const std::string& Folder() const { return m_folder; }
    const std::string& StorePath() const { return m_storePath; }
    // The Administrator's password of the database the server made; "" for
    // a domain.
    const std::string& AdminPassword() const { return m_adminPassword; }
    // "Authorization: Basic ..." of the Administrator.
    std::string AdminAuthorization() const;

    std::string AccessLog() const;
    std::string ErrorLog() const;
    // The first access log line that holds every one of these texts, waiting
    // up to 5 s for the server to write it (it does after it answered); ""
    // when none does.
    std::string AccessLogLine(const std::vector<std::string>& texts) const;

private:
    bool Start(const CApacheOptions& options);

    std::string m_folder;
    std::string m_storePath;
    std::string m_adminPassword;
    unsigned m_port = 0;
    pid_t m_pid = -1;
    bool m_started = false;
};

} // namespace varnholt::apache::test
