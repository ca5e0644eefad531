// The HTTP side of the host on libmicrohttpd: a pool of threads on poll that
// accept, read heads and bodies up to the limit, hand each request to the
// router and send what comes back, with keep-alive, an idle timeout, a
// deadline for each request head and limits of connections in all and per
// client address. An
// admission that needs slow work (a password hash) suspends its connection
// and runs on threads of its own, so that the library's thread goes on
// serving its other connections meanwhile.
#pragma once

#include "host/RequestRouter.h"
#include "serve/AccessLog.h"
#include "serve/HeadDeadlines.h"
#include "serve/ListenAddress.h"
#include "serve/SlowWorkPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

struct MHD_Daemon;
struct MHD_Connection;

namespace varnholt::host
{

struct CHttpServerConfig
{
    CListenAddress listen;
    unsigned threads = 1;
    unsigned idleTimeoutSeconds = 30;
    // The whole head of a request must arrive within this, however steadily
    // it trickles in (the idle timeout restarts with every byte).
    std::chrono::seconds headTimeout{10};
    // Connections open at once, in all and from one client address; beyond
    // them a new connection is closed at once.
    unsigned maxConnections = 4096;
    unsigned maxConnectionsPerAddress = 64;
    // The request line and the headers together, the blank line included:
    // beyond it a request gets 414 (its line alone is longer) or 431.
    std::size_t maxHeadBytes = std::size_t{16} * 1024;
    // Room per connection for the head, the library's record of each header
    // and the read buffer; a head that does not fit even there gets 414 or
    // 431 from the library itself. Up to 32 KiB the library takes the room
    // from the heap; above, it maps pages for every connection anew.
    std::size_t connectionMemory = std::size_t{32} * 1024;
    // How long Shutdown waits for running requests before it closes anyway.
    std::chrono::seconds drainTimeout{30};
    // Threads for the slow part of admissions (password hashes), and how
    // many such parts may wait for one; beyond that a request gets 503.
    unsigned slowThreads = 1;
    std::size_t maxWaitingSlowWork = 256;
    // PEM text of the certificate (chain) and its key; with them the server
    // speaks HTTPS only.
    std::string tlsCertificatePem;
    std::string tlsKeyPem;
};

class CHttpServer
{
public:
    // Starts serving. Throws std::runtime_error when the address cannot be
    // bound. The router and the log (which may be null) must outlive the server.
    CHttpServer(const CHttpServerConfig& config, const CRequestRouter& router,
                CAccessLog* accessLog);
    // Shuts down if Shutdown was not called.
    ~CHttpServer();

    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    // The address with the port actually bound (port 0 resolved).
    const CListenAddress& Address() const { return m_address; }
    // The origin a browser opens: "http://127.0.0.1:8080/" or "https://…".
    std::string Url() const;

    // Stops accepting, lets the requests already received finish and be sent
    // (within the drain timeout), then closes every connection and stops the
    // threads. When it returns, no request is inside the module.
    void Shutdown();

    // The library's callbacks; public only so that they can be handed over.
    struct CCallbacks;
    class CPendingRequest;

private:
    void RequestStarted();
    void RequestEnded();
    bool IsShuttingDown();

    struct CStopDaemon
    {
        void operator()(MHD_Daemon* daemon) const;
    };

    const CRequestRouter& m_router;
    CAccessLog* m_accessLog;
    CListenAddress m_address;
    // The port the daemon bound, read by its threads while the address is
    // completed after the start.
    std::atomic<unsigned> m_boundPort{0};
    // The numeric address alone, made once for every request before the
    // threads start.
    const std::string m_serverAddress;
    std::chrono::seconds m_drainTimeout;
    std::size_t m_maxHeadBytes;
    bool m_secure;
    std::string m_tlsCertificatePem;
    std::string m_tlsKeyPem;
    // Outlives the daemon, which reports every connection closed as it stops.
    CHeadDeadlines m_headDeadlines;
    std::unique_ptr<MHD_Daemon, CStopDaemon> m_daemon;
    // Stopped before the daemon: no connection may be suspended when the
    // library stops.
    CSlowWorkPool m_slowWork;

    // Counted without a lock, since every request passes here; the mutex
    // and condition only serve a Shutdown that waits for the count to drop.
    std::atomic<std::size_t> m_activeRequests{0};
    std::atomic<bool> m_shuttingDown{false};
    std::mutex m_mutex;
    std::condition_variable m_idle;
};

} // namespace varnholt::host
