// The account helper of `varnholt serve --system`: a process that stays
// root while the HTTP process gives up its rights (DropRights.h). Started
// once, while the HTTP process is still root and has one thread; it then
// makes one session process (also root) for each connection the HTTP
// process asks for, and hands over its socket. A session serves one request
// at a time and trusts nothing it is sent: it checks the caller's name and
// password through PAM itself (a cache keyed by name and password, dropped
// when the account changes), the administrators' group for every write
// (inside the backend), and every name and value (inside the backend)
// before any tool sees them. An account's own change of its password
// needs no logged-on caller: the session checks the old password through
// PAM itself. A setting of the password without the account's own rights
// (the operator's `varnholt passwd`) is not offered.
#pragma once

#include "platform/system/SystemBackend.h"

#include <memory>
#include <sys/types.h>

// A session's socket (owned by whoever receives it) and its process.
struct CHelperSession
{
    int fd = -1;
    pid_t pid = -1;
};

class CSystemHelper
{
public:
    // Forks the helper. Throws std::runtime_error when that fails.
    explicit CSystemHelper(const CSystemSettings& settings);
    // Closes the helper's socket, which ends it and every session, and
    // reaps it.
    ~CSystemHelper();
    CSystemHelper(const CSystemHelper&) = delete;
    CSystemHelper& operator=(const CSystemHelper&) = delete;

    // A new session; fd -1 when the helper is gone. Calls from several
    // threads take turns.
    CHelperSession NewSession();

    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_control = -1;
    struct CLock;
    std::unique_ptr<CLock> m_lock;
};
