// The signals the server acts on: SIGINT and SIGTERM ask it to shut down,
// SIGHUP to reopen its log files (after logrotate moved them away). All
// three are blocked in every thread, so that no worker is interrupted, and
// awaited by the main thread.
#pragma once

#include <signal.h>

namespace varnholt::host
{

class CServerSignals
{
public:
    // Must run before any other thread starts: threads inherit the mask.
    // Also ignores SIGPIPE, which a client that hangs up would otherwise raise.
    CServerSignals();
    // Restores the previous mask.
    ~CServerSignals();

    CServerSignals(const CServerSignals&) = delete;
    CServerSignals& operator=(const CServerSignals&) = delete;

    // Blocks until SIGINT, SIGTERM or SIGHUP arrives; returns its number.
    int Wait() const;

    static bool AsksToShutDown(int signal) { return signal == SIGINT || signal == SIGTERM; }

private:
    sigset_t m_signals{};
    sigset_t m_previous{};
};

} // namespace varnholt::host
