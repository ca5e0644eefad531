#include "serve/AccessLog.h"

#include "host/LogFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace varnholt::host
{

namespace
{

std::string Escape(const std::string& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
        {
            escaped += '\\';
            escaped += static_cast<char>(c);
        }
        else if (c < 0x20 || c >= 0x7F)
        {
            escaped += "\\x";
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0x0F];
        }
        else
        {
            escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

std::string OrDash(const std::string& text)
{
    return text.empty() ? "-" : text;
}

std::string FormatTime(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    // The C locale, which the program never leaves, gives English month names.
    std::strftime(text, sizeof text, "%d/%b/%Y:%H:%M:%S %z", &local);
    return text;
}

} // namespace

std::string FormatCombinedLogLine(const CAccessRecord& record)
{
    std::string line;
    line += OrDash(Escape(record.remoteAddress));
    line += " - ";
    line += OrDash(Escape(record.userName));
    line += " [" + FormatTime(record.received) + "] \"";
    line += Escape(record.method) + " " + Escape(record.target) + " " + Escape(record.protocol);
    line += "\" " + std::to_string(record.status) + " ";
    line += record.bodyBytes ? std::to_string(record.bodyBytes) : "-";
    line += " \"" + OrDash(Escape(record.referer)) + "\"";
    line += " \"" + OrDash(Escape(record.userAgent)) + "\"";
    return line;
}

CAccessLog::CAccessLog(const std::string& path) : m_path(path)
{
    if (path == "-")
    {
        m_fd = STDOUT_FILENO;
        return;
    }
    m_fd = OpenLogForAppending(path);
    if (m_fd < 0)
        throw std::runtime_error("cannot open the access log " + path + ": " +
                                 std::strerror(errno));
    m_ownsFd = true;
}

void CAccessLog::Reopen(std::ostream& problems)
{
    if (!m_ownsFd)
        return;
    const int fresh = OpenLogForAppending(m_path);
    if (fresh < 0)
    {
        problems << "varnholt: cannot reopen the access log " << m_path << ": "
                 << std::strerror(errno) << "; still writing to the file it was\n";
        return;
    }
    // dup3 swaps what m_fd names in one step: a write on another thread goes
    // whole to the old file or to the new one, and m_fd never closes under it.
    if (::dup3(fresh, m_fd, O_CLOEXEC) < 0)
        problems << "varnholt: cannot reopen the access log " << m_path << ": "
                 << std::strerror(errno) << "\n";
    ::close(fresh);
}

CAccessLog::~CAccessLog()
{
    if (m_ownsFd)
        ::close(m_fd);
}

void CAccessLog::Record(const CAccessRecord& record)
{
    const std::string line = FormatCombinedLogLine(record) + "\n";
    // O_APPEND makes each write land whole at the end, whichever thread writes.
    std::size_t written = 0;
    while (written < line.size())
    {
        const ssize_t n = ::write(m_fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // A full disk must not take the server down.
        written += static_cast<std::size_t>(n);
    }
}

} // namespace varnholt::host
