/*
 * Keeps SIGINT, SIGTERM and SIGHUP pending by blocking them, so that sigwait in Wait can take them
 * as ordinary return values, until the destructor puts the old mask back.
 */
#include "serve/ServerSignals.h"

#include <pthread.h>

namespace varnholt::host
{

CServerSignals::CServerSignals()
{
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    sigaddset(&m_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
    signal(SIGPIPE, SIG_IGN);
}

CServerSignals::~CServerSignals()
{
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

int CServerSignals::Wait() const
{
    int received = 0;
    while (sigwait(&m_signals, &received) != 0)
    {
    }
    return received;
}

} // namespace varnholt::host
