// The real `varnholt` program, started for one test and stopped with it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace varnholt::host::test
{

struct CExit
{
    bool exited = false; // false: killed by a signal or still running at the deadline
    int status = -1;
    int signal = 0; // the signal that ended it, if one did
    std::string out;
    std::string err;
};

class CServerProcess
{
public:
    // Starts `varnholt serve` with the test module, port 0 and the given extra
    // arguments, and waits for the URL line. env entries are "NAME=value".
    // Without a --store among the arguments the server makes a fresh account
    // database of its own, removed again with the object; with --samba it
    // has none (StorePath() and AdminPassword() are "").
    explicit CServerProcess(const std::vector<std::string>& extraArgs,
                            const std::vector<std::string>& env = {});
    // Kills the program if it still runs.
    ~CServerProcess();

    CServerProcess(const CServerProcess&) = delete;
    CServerProcess& operator=(const CServerProcess&) = delete;

    bool Started() const { return m_port != 0; }
    unsigned Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    const std::string& FirstLine() const { return m_firstLine; }
    const std::string& StorePath() const { return m_storePath; }
    // The Administrator's password of a database the server made; "" for one
    // that was there before.
    const std::string& AdminPassword() const { return m_adminPassword; }
    // The Authorization header of the Administrator.
    std::string AdminAuthorization() const;

    void Signal(int signal) const;
    // Waits at most timeoutMs for the program to end.
    CExit WaitExit(int timeoutMs);

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_errPath;
    unsigned m_port = 0;
    std::string m_firstLine;
    std::string m_outRest;
    std::string m_storePath;
    bool m_ownsStore = false;
    std::string m_adminPassword;
};

// Runs `varnholt` with exactly these arguments to its end (at most timeoutMs),
// with input on its standard input.
CExit RunProgram(const std::vector<std::string>& args, int timeoutMs,
                 const std::string& input = "");

// Removes an account database with its companion files.
void RemoveStore(const std::string& path);

// A fresh temporary file name under the test's temporary directory.
std::string TemporaryPath(const std::string& stem);
std::string ReadWholeFile(const std::string& path);

} // namespace varnholt::host::test
