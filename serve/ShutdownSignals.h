// SIGINT and SIGTERM as a request to shut down: blocked in every thread, so
// that no worker is interrupted, and awaited by the main thread.
#pragma once

#include <signal.h>

namespace varnholt::host
{

class CShutdownSignals
{
public:
    // Must run before any other thread starts: threads inherit the mask.
    // Also ignores SIGPIPE, which a client that hangs up would otherwise raise.
    CShutdownSignals();
    // Restores the previous mask.
    ~CShutdownSignals();

    CShutdownSignals(const CShutdownSignals&) = delete;
    CShutdownSignals& operator=(const CShutdownSignals&) = delete;

    // Blocks until SIGINT or SIGTERM arrives; returns its number.
    int Wait() const;

private:
    sigset_t m_signals{};
    sigset_t m_previous{};
};

} // namespace varnholt::host
