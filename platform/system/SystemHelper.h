// The account helper of `varnholt serve --system` and of Apache's children:
// processes that stay root while the processes that speak HTTP give up
// their rights (DropRights.h). Started while the starting process is still
// root and has one thread: a supervisor, which does nothing but start the
// helper and start it again when it dies, and the helper, which makes one
// session process (also root) for each socket an HTTP process sends it over
// the control socket. Every process that holds the control socket's end
// (the starter and whatever it forks: Apache's children) may ask for
// sessions; a request sent while the helper is being replaced waits for
// the new one. The helper and its supervisor end once every such process
// has closed its end. A session serves one request
// at a time and trusts nothing it is sent: it checks the caller's name and
// password through PAM itself (a cache of keyed hashes of name and
// password, CheckedCredentials.h, dropped when the account changes), the administrators' group for
// every write (inside the backend), and every name and value (inside the backend) before any tool
// sees them. The writes of all sessions take turns, and a write checks its caller in its turn; so
// do the checks of passwords, and a wrong one pauses them all (CSystemSettings::refusalPause). An
// account's own change of its password needs no logged-on caller: the session checks the old
// password through PAM itself. A setting of the password without the account's own rights (the
// operator's `varnholt passwd`) is not offered.
#pragma once

#include "platform/system/SystemBackend.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <sys/types.h>

// A session's socket (owned by whoever receives it) and its process.
struct CHelperSession
{
    int fd = -1;
    pid_t pid = -1;
    // The helper that made it: a session ends with its helper.
    pid_t helper = -1;
};

// The names the processes show (ps, /proc/PID/comm).
inline constexpr const char* kSupervisorName = "varnholt-sup";
inline constexpr const char* kHelperName = "varnholt-helper";
inline constexpr const char* kSessionName = "varnholt-sess";

// How many sessions one helper runs at once, for every process that asks:
// well above what `varnholt serve` keeps (HelperClient.h) and what the 16
// children of Apache's default ServerLimit keep together, so only a
// misbehaving HTTP process meets it; beyond it a request is refused.
inline constexpr std::size_t kMaxHelperSessions = 256;

// What the end of the object that started the helper waits for.
enum class EHelperEnd
{
    // The supervisor's end (the starter is the only one holding the control
    // socket: `varnholt serve`).
    Wait,
    // Nothing: processes forked meanwhile may still use the helper (Apache's
    // children after a graceful restart), and the server reaps it later.
    Leave,
};

class CSystemHelper
{
public:
    // Forks the supervisor, which starts the helper. Throws
    // std::runtime_error when that fails.
    explicit CSystemHelper(const CSystemSettings& settings, EHelperEnd end = EHelperEnd::Wait);
    // Closes this process's end of the control socket, which ends the
    // helper and its sessions once no other process holds one.
    ~CSystemHelper();
    CSystemHelper(const CSystemHelper&) = delete;
    CSystemHelper& operator=(const CSystemHelper&) = delete;

    // A new session; fd -1 when the helper refused or died before it made
    // one, or is gone for good. Safe on several threads and processes at
    // once.
    CHelperSession NewSession();

    // The supervisor; the helper that made the last session (-1 before one).
    pid_t SupervisorPid() const { return m_supervisor; }
    pid_t Pid() const { return m_helper.load(); }

private:
    bool m_waitAtEnd;
    pid_t m_owner;
    pid_t m_supervisor = -1;
    std::atomic<pid_t> m_helper{-1};
    int m_control = -1;
};
