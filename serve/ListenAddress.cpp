/*
 * Turns a numeric address with a port into a socket address and back into text. Parse() splits the
 * text, checks the port and lets inet_pton settle the family; only then can it call SetPort(),
 * which, like the getters, picks the sockaddr layout by the stored family. Address and port are
 * stored in network byte order.
 */
#include "serve/ListenAddress.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstring>

namespace varnholt::host
{

namespace
{

std::optional<unsigned> ParsePort(const std::string& text)
{
    unsigned port = 0;
    const char* end = text.data() + text.size();
    auto [last, error] = std::from_chars(text.data(), end, port);
    // from_chars stops at the first character that is no digit, so "80x" fails on last != end; a
    // sign or a number too big for unsigned sets error.
    if (text.empty() || error != std::errc() || last != end || port > 65535)
        return std::nullopt;
    return port;
}

} // namespace

std::optional<CListenAddress> CListenAddress::Parse(const std::string& text)
{
    std::string host;
    std::string port;
    if (!text.empty() && text.front() == '[')
    {
        // For "[::1]:8080" close is 4: the host is the 3 characters from 1, the port starts at 6.
        const auto close = text.find("]:");
        if (close == std::string::npos)
            return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    }
    else
    {
        const auto colon = text.rfind(':');
        // A second colon means an IPv6 address without brackets, where the port could not be told
        // apart.
        if (colon == std::string::npos || text.find(':') != colon)
            return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    const auto portNumber = ParsePort(port);
    if (!portNumber)
        return std::nullopt;

    CListenAddress address;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.m_storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.m_storage);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1)
        v4->sin_family = AF_INET;
    else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1)
        v6->sin6_family = AF_INET6;
    else
        return std::nullopt;
    address.SetPort(*portNumber);
    return address;
}

bool CListenAddress::IsLoopback() const
{
    if (!IsIPv6())
    {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&m_storage);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    const auto& a6 = reinterpret_cast<const sockaddr_in6*>(&m_storage)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a6))
        return true;
    // A mapped address keeps its IPv4 octets in bytes 12 to 15.
    return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
}

unsigned CListenAddress::Port() const
{
    if (IsIPv6())
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&m_storage)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&m_storage)->sin_port);
}

void CListenAddress::SetPort(unsigned port)
{
    // htons keeps 16 bits, so port must be at most 65535, as ParsePort() ensures.
    if (IsIPv6())
        reinterpret_cast<sockaddr_in6*>(&m_storage)->sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in*>(&m_storage)->sin_port = htons(port);
}

std::string CListenAddress::Host() const
{
    // Large enough for either family with its terminator.
    char text[INET6_ADDRSTRLEN] = {};
    if (IsIPv6())
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&m_storage)->sin6_addr, text,
                  sizeof text);
    else
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&m_storage)->sin_addr, text,
                  sizeof text);
    return text;
}

std::string CListenAddress::Url() const
{
    // Appended piece by piece: GCC 12 at -O3 takes "[" + std::string&& for
    // an overlapping copy (a false -Wrestrict).
    std::string url = "http://";
    if (IsIPv6())
        url += '[';
    url += Host();
    if (IsIPv6())
        url += ']';
    url += ':';
    url += std::to_string(Port());
    url += '/';
    return url;
}

} // namespace varnholt::host
