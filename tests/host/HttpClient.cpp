#include "tests/host/HttpClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnholt::host::test
{

std::string CReply::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
    {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return "";
}

int CReply::HeaderCount(const std::string& name) const
{
    int count = 0;
    for (const auto& header : headers)
        count += strcasecmp(header.first.c_str(), name.c_str()) == 0;
    return count;
}

CConnection::CConnection(unsigned port, int timeoutMs, const std::string& from)
{
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (!from.empty())
    {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        if (inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
            bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
        {
            close(m_fd);
            m_fd = -1;
            return;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        close(m_fd);
        m_fd = -1;
    }
}

CConnection::~CConnection()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool CConnection::Send(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        const ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool CConnection::Fill()
{
    char chunk[16384];
    const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
    if (n <= 0)
        return false;
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

CReply CConnection::Read(bool headOnly)
{
    CReply reply;
    std::size_t headEnd;
    while ((headEnd = m_buffer.find("\r\n\r\n")) == std::string::npos)
    {
        if (!Fill())
            return reply;
    }
    const std::string head = m_buffer.substr(0, headEnd);
    m_buffer.erase(0, headEnd + 4);

    std::size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    if (statusLine.size() < 12)
        return reply;
    reply.status = std::atoi(statusLine.c_str() + 9);
    while (lineEnd != std::string::npos)
    {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const auto valueStart = line.find_first_not_of(' ', colon + 1);
        reply.headers.emplace_back(line.substr(0, colon),
                                   valueStart == std::string::npos ? "" : line.substr(valueStart));
    }

    const std::size_t length =
        headOnly ? 0 : std::strtoul(reply.Header("Content-Length").c_str(), nullptr, 10);
    while (m_buffer.size() < length)
    {
        if (!Fill())
            return reply;
    }
    reply.body = m_buffer.substr(0, length);
    m_buffer.erase(0, length);
    reply.complete = true;
    return reply;
}

bool CConnection::ClosedWithin(int timeoutMs)
{
    // Bytes already read past the last reply came before the close.
    if (!m_buffer.empty())
        return false;
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    char byte;
    return recv(m_fd, &byte, 1, 0) == 0;
}

std::string BasicAuthorization(const std::string& userName, const std::string& password)
{
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string plain = userName + ":" + password;
    std::string encoded;
    for (std::size_t at = 0; at < plain.size(); at += 3)
    {
        unsigned bits = static_cast<unsigned char>(plain[at]) << 16;
        if (at + 1 < plain.size())
            bits |= static_cast<unsigned char>(plain[at + 1]) << 8;
        if (at + 2 < plain.size())
            bits |= static_cast<unsigned char>(plain[at + 2]);
        encoded += alphabet[(bits >> 18) & 63];
        encoded += alphabet[(bits >> 12) & 63];
        encoded += at + 1 < plain.size() ? alphabet[(bits >> 6) & 63] : '=';
        encoded += at + 2 < plain.size() ? alphabet[bits & 63] : '=';
    }
    return "Authorization: Basic " + encoded;
}

std::string PatternBody(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return body;
}

std::string ChunkedBody(const std::string& body, std::size_t chunk)
{
    std::string text;
    char size[32];
    for (std::size_t at = 0; at < body.size(); at += chunk)
    {
        const std::size_t n = std::min(chunk, body.size() - at);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        text += size + body.substr(at, n) + "\r\n";
    }
    return text + "0\r\n\r\n";
}

CReply Request(unsigned port, const std::string& method, const std::string& target,
               const std::string& body, const std::vector<std::string>& extraHeaders)
{
    return RequestFrom("", port, method, target, extraHeaders, body);
}

CReply RequestFrom(const std::string& from, unsigned port, const std::string& method,
                   const std::string& target, const std::vector<std::string>& extraHeaders,
                   const std::string& body)
{
    CConnection connection(port, 10000, from);
    if (!connection.Connected())
        return {};
    std::string request = method + " " + target +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n";
    for (const auto& header : extraHeaders)
        request += header + "\r\n";
    if (!body.empty() || method == "POST")
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    if (!connection.Send(request))
        return {};
    return connection.Read(method == "HEAD");
}

} // namespace varnholt::host::test
