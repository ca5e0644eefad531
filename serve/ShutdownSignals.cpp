/*
 * Blocks SIGINT and SIGTERM for the object's life, so that they stay pending until Wait collects
 * one with sigwait; the loop there repeats when sigwait returns an error.
 */
#include "serve/ShutdownSignals.h"

#include <pthread.h>

namespace varnholt::host
{

CShutdownSignals::CShutdownSignals()
{
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
    signal(SIGPIPE, SIG_IGN);
}

CShutdownSignals::~CShutdownSignals()
{
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

int CShutdownSignals::Wait() const
{
    int received = 0;
    while (sigwait(&m_signals, &received) != 0)
    {
    }
    return received;
}

} // namespace varnholt::host
