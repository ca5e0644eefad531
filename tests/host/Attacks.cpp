/*
 * Plays the clients of an attack with blocking IPv4 loopback sockets, and reads from the account
 * database how many password checks they cost. Guesses go through CConnection, while slow and
 * abandoned connections are raw descriptors made by ConnectFrom and fed by SendAll. CSlowClients
 * owns its descriptors until it is destroyed and asks IsClosed about each, so a connection the
 * server has cut stays in the list but is no longer counted or written to.
 */
#include "tests/host/Attacks.h"

#include "tests/host/HttpClient.h"
#include "tests/host/ModulePages.h"

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnholt::host::test
{

namespace
{

// A blocking connection from `from`, with send and receive timeouts; -1
// when it cannot be made.
int ConnectFrom(unsigned port, const std::string& from)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Five seconds bound a blocking send or receive, and on Linux the connect too, so a server
    // that stops answering cannot hang the test.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The source port is left 0: bind fixes only the address and the system picks a free port for
    // each connection.
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes)
{
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which would
    // end the test process.
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// True when the peer has closed the connection (or reset it).
bool IsClosed(int fd)
{
    pollfd probe{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&probe, 1, 0) <= 0)
        return false;
    char byte;
    // A readable socket holds either data or the end of the stream: the peek gives 1 for data, 0
    // for an orderly close and -1 for a reset, and takes nothing from the queue.
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

} // namespace

long AdministratorBadPasswords(const std::string& storePath)
{
    sqlite3* db = nullptr;
    long count = -1;
    if (sqlite3_open_v2(storePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT bad_pw_count FROM users WHERE rid = 500", -1, &statement,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = static_cast<long>(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
    }
    // SQLite can hand back a handle even when opening fails, so the close stands outside the
    // branch; closing null does nothing.
    sqlite3_close(db);
    return count;
}

void RaiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max)
    {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::map<int, int> GuessTogether(unsigned port, const std::string& from,
                                 const std::string& userName, int count)
{
    std::vector<std::unique_ptr<CConnection>> connections;
    for (int i = 0; i < count; ++i)
    {
        auto connection = std::make_unique<CConnection>(port, 10000, from);
        if (connection->Connected())
            connection->Send("GET " + kMenuTarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                             BasicAuthorization(userName, "guess-" + std::to_string(i)) +
                             "\r\nConnection: close\r\n\r\n");
        connections.push_back(std::move(connection));
    }
    std::map<int, int> statuses;
    for (auto& connection : connections)
    {
        const CReply reply = connection->Connected() ? connection->Read() : CReply{};
        // Each connection adds to one status, so the counts sum to count.
        ++statuses[reply.complete ? reply.status : 0];
    }
    return statuses;
}

CSlowClients::CSlowClients(unsigned port, const std::string& from, int count,
                           const std::string& opening)
{
    for (int i = 0; i < count; ++i)
    {
        const int fd = ConnectFrom(port, from);
        if (fd < 0)
            continue;
        SendAll(fd, opening);
        m_fds.push_back(fd);
    }
}

CSlowClients::~CSlowClients()
{
    for (int fd : m_fds)
        close(fd);
}

void CSlowClients::Trickle()
{
    for (int fd : m_fds)
    {
        if (!IsClosed(fd))
            SendAll(fd, "a");
    }
}

int CSlowClients::Open() const
{
    int open = 0;
    for (int fd : m_fds)
        open += !IsClosed(fd);
    return open;
}

void AbandonRequests(unsigned port, const std::string& from, int count, const std::string& part)
{
    for (int i = 0; i < count; ++i)
    {
        const int fd = ConnectFrom(port, from);
        if (fd < 0)
            continue;
        SendAll(fd, part);
        close(fd);
    }
}

} // namespace varnholt::host::test
