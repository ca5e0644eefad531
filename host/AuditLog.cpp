#include "host/AuditLog.h"

#include "host/LogFile.h"
#include "platform/netapi/WriteAll.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace varnholt::host
{

namespace
{

constexpr char kHex[] = "0123456789abcdef";

bool IsPlain(std::uint32_t unit)
{
    return unit >= 0x20 && unit < 0x7F && unit != '"' && unit != '\\';
}

void AppendEscapedUnit(std::string& out, char16_t unit)
{
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(unit >> shift) & 0x0F];
}

std::string Quoted(const std::u16string& text)
{
    std::string quoted = "\"";
    for (char16_t unit : text)
    {
        if (IsPlain(unit))
            quoted += static_cast<char>(unit);
        else if (unit == '"' || unit == '\\')
            (quoted += '\\') += static_cast<char>(unit);
        else
            AppendEscapedUnit(quoted, unit);
    }
    return quoted + "\"";
}

// An address is ours when the host took it from the socket, but a web server
// in front (Apache's mod_remoteip) may have taken it from a header.
std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (unsigned char c : text)
    {
        if (IsPlain(c))
            quoted += static_cast<char>(c);
        else if (c == '"' || c == '\\')
            (quoted += '\\') += static_cast<char>(c);
        else
            ((quoted += "\\x") += kHex[c >> 4]) += kHex[c & 0x0F];
    }
    return quoted + "\"";
}

// The command is the system's own word; anything else would be a fault of
// the caller, and still must not break the line.
std::string Word(const std::string& text)
{
    std::string word;
    for (unsigned char c : text)
        word += (std::isalnum(c) || c == '-') ? static_cast<char>(c) : '_';
    return word.empty() ? "-" : word;
}

std::string UtcTime(std::time_t when)
{
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The system log's header (RFC 3164, as syslog(3) writes it to /dev/log):
// facility authpriv, where the system keeps who did what to accounts;
// "notice" for a refused change, "info" for one that was made.
std::string SyslogHeader(std::time_t when, bool refused)
{
    constexpr int kAuthPriv = 10 << 3;
    constexpr int kNotice = 5;
    constexpr int kInfo = 6;
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    return "<" + std::to_string(kAuthPriv + (refused ? kNotice : kInfo)) + ">" + stamp +
           " varnholt-audit[" + std::to_string(::getpid()) + "]: ";
}

} // namespace

std::string FormatAuditLine(const CAuditEntry& entry)
{
    std::string line = UtcTime(entry.when);
    line += " actor=" + Quoted(entry.actor);
    line += " client=" + Quoted(entry.clientAddress);
    line += " command=" + Word(entry.command);
    line += " target=" + Quoted(entry.target);
    line += " result=" + std::to_string(entry.result);
    return line;
}

CAuditLog::CAuditLog(const CAuditLogConfig& config) : m_config(config)
{
    if (!config.path.empty())
    {
        m_fd = OpenLogForAppending(config.path);
        if (m_fd < 0)
            throw std::runtime_error("cannot open the audit log " + config.path + ": " +
                                     std::strerror(errno));
    }
    if (!config.syslogSocket.empty())
        m_syslogFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

CAuditLog::~CAuditLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_syslogFd >= 0)
        ::close(m_syslogFd);
}

void CAuditLog::Record(const CAuditEntry& entry) noexcept
{
    try
    {
        CAuditEntry stamped = entry;
        if (stamped.when == 0)
            stamped.when = std::time(nullptr);
        const std::string line = FormatAuditLine(stamped);
        // O_APPEND makes each write land whole at the end, whichever thread
        // writes.
        // A full disk must not take the server down: a line that cannot be
        // written is lost.
        if (m_fd >= 0)
            (void)netapi::WriteAll(m_fd, line + "\n");
        SendToSyslog(SyslogHeader(stamped.when, stamped.result != 0) + line);
    }
    catch (...)
    {
        // Out of memory: the change itself has been made or refused already.
    }
}

void CAuditLog::SendToSyslog(const std::string& message) noexcept
{
    if (m_syslogFd < 0)
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_config.syslogSocket.size() >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, m_config.syslogSocket.c_str(), m_config.syslogSocket.size());
    // Addressed on every send, so that a journal that restarts is found
    // again; one datagram is one line.
    ::sendto(m_syslogFd, message.data(), message.size(), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

void CAuditLog::Reopen(std::ostream& problems)
{
    if (m_fd < 0)
        return;
    const int fresh = OpenLogForAppending(m_config.path);
    if (fresh < 0)
    {
        problems << "varnholt: cannot reopen the audit log " << m_config.path << ": "
                 << std::strerror(errno) << "; still writing to the file it was\n";
        return;
    }
    // dup3 swaps what m_fd names in one step: a write on another thread goes
    // whole to the old file or to the new one, and m_fd never closes under it.
    if (::dup3(fresh, m_fd, O_CLOEXEC) < 0)
        problems << "varnholt: cannot reopen the audit log " << m_config.path << ": "
                 << std::strerror(errno) << "\n";
    ::close(fresh);
}

} // namespace varnholt::host
