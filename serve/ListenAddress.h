// The address the server binds to, as given on the command line:
// "A.B.C.D:PORT" or "[IPv6]:PORT", numeric only. Port 0 asks the system for a
// free port; the server reports the one it got.
#pragma once

#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>

namespace varnholt::host
{

class CListenAddress
{
public:
    // Null when the text is not a numeric address with a port of 0..65535.
    static std::optional<CListenAddress> Parse(const std::string& text);

    bool IsIPv6() const { return m_storage.ss_family == AF_INET6; }
    // 127.0.0.0/8, ::1, and IPv4-mapped 127.0.0.0/8.
    bool IsLoopback() const;
    unsigned Port() const;
    void SetPort(unsigned port);

    // The address alone, numeric ("127.0.0.1", "::1").
    std::string Host() const;
    // The origin a browser opens: "http://127.0.0.1:8080/", "http://[::1]:8080/".
    std::string Url() const;

    const sockaddr* SocketAddress() const { return reinterpret_cast<const sockaddr*>(&m_storage); }

private:
    sockaddr_storage m_storage{};
};

} // namespace varnholt::host
