// A plain HTTP/1.1 client over one loopback TCP connection, enough to send
// exactly the bytes a test means and read back what the server framed.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace varnholt::host::test
{

struct CReply
{
    bool complete = false; // a whole response arrived
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the only header of that name; "" when absent.
    std::string Header(const std::string& name) const;
    int HeaderCount(const std::string& name) const;
};

class CConnection
{
public:
    // Connects to 127.0.0.1:port from the loopback address from (any of
    // 127.0.0.0/8; "" lets the system choose); Connected() tells whether it
    // worked.
    explicit CConnection(unsigned port, int timeoutMs = 10000, const std::string& from = "");
    ~CConnection();

    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // False when the server has closed the connection or the send failed.
    bool Send(const std::string& bytes);
    // One response, framed by Content-Length (none when headOnly: a reply to HEAD).
    CReply Read(bool headOnly = false);
    // True when the server closes the connection within timeoutMs without
    // sending anything more.
    bool ClosedWithin(int timeoutMs);

private:
    bool Fill();

    int m_fd = -1;
    std::string m_buffer;
};

// "Authorization: Basic ..." for a name and password, as a browser sends it.
std::string BasicAuthorization(const std::string& userName, const std::string& password);

// size bytes of letters in a pattern that does not repeat within a read
// buffer, so that a piece out of place shows.
std::string PatternBody(std::size_t size);

// body in the chunked transfer coding, in chunks of at most chunk bytes.
std::string ChunkedBody(const std::string& body, std::size_t chunk);

// One request on a connection of its own.
CReply Request(unsigned port, const std::string& method, const std::string& target,
               const std::string& body = "", const std::vector<std::string>& extraHeaders = {});
// The same from the loopback address from.
CReply RequestFrom(const std::string& from, unsigned port, const std::string& method,
                   const std::string& target, const std::vector<std::string>& extraHeaders = {},
                   const std::string& body = "");

} // namespace varnholt::host::test
