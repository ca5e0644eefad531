// Deadlines of request heads that an idle timeout cannot give: a client that
// sends a byte of its head every few seconds is never idle, and would keep
// its connection for as long as it likes. Each connection must have sent the
// whole head of its first request within the head limit of being accepted;
// after a response, the next request line must come within the wait limit
// and its head within the head limit of that line. A connection past its
// deadline is shut down (not closed: the descriptor stays the HTTP
// library's), which the library sees as the client gone. A body has a
// deadline of its own. While a request is being worked on or answered, no
// deadline runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace varnholt::host
{

class CHeadDeadlines
{
public:
    using Clock = std::chrono::steady_clock;
    struct CConnection;

    CHeadDeadlines(Clock::duration headLimit, Clock::duration waitLimit);
    // Stops the watch; every connection must have been reported Closed.
    ~CHeadDeadlines();
    CHeadDeadlines(const CHeadDeadlines&) = delete;
    CHeadDeadlines& operator=(const CHeadDeadlines&) = delete;

    // A connection accepted on the socket fd; its head deadline runs. The
    // result is the connection's until Closed; null when out of memory (the
    // connection then goes unwatched).
    CConnection* Opened(int fd) noexcept;
    // Its request line arrived; after a response, the head deadline starts.
    void RequestLine(CConnection* connection) noexcept;
    // The whole head is in. Without a body no deadline runs until the
    // response has gone; a body must be in within the head limit and the
    // wait limit together, so that one byte every few seconds cannot hold
    // the connection either.
    void HeadReceived(CConnection* connection, bool bodyFollows) noexcept;
    // The whole body is in: no deadline until the response has gone.
    void BodyReceived(CConnection* connection) noexcept;
    // The response went (or the request ended): the next must begin soon.
    void RequestEnded(CConnection* connection) noexcept;
    // Before the descriptor closes; the connection is gone afterwards.
    void Closed(CConnection* connection) noexcept;

private:
    void Watch();

    Clock::duration m_headLimit;
    Clock::duration m_waitLimit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::unordered_set<CConnection*> m_connections;
    std::thread m_watch;
};

} // namespace varnholt::host
