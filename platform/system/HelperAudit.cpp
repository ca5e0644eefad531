/*
 * Builds one log line for a helper command and hands it to the system log's Unix socket as a
 * single datagram. HelperAuditLine escapes both names through Quoted but puts command in as it
 * stands, so callers must pass a plain word there. SendHelperAudit adds priority, tag and process
 * id; it reports nothing back, and a failed send just loses the line.
 */
#include "platform/system/HelperAudit.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

constexpr char kHex[] = "0123456789abcdef";
// authpriv (10) and notice (5), as RFC 3164 writes them.
constexpr int kPriority = (10 << 3) | 5;

std::string Quoted(std::u16string_view text)
{
    std::string quoted = "\"";
    for (char16_t unit : text)
    {
        if (unit >= 0x20 && unit < 0x7F && unit != '"' && unit != '\\')
            quoted += static_cast<char>(unit);
        else if (unit == '"' || unit == '\\')
            (quoted += '\\') += static_cast<char>(unit);
        else
        {
            // Four hex digits, highest first: unit 0x00E4 becomes 00e4. A character beyond 16 bits
            // comes out as its two surrogates.
            quoted += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                quoted += kHex[(unit >> shift) & 0x0F];
        }
    }
    return quoted + "\"";
}

// Closes the socket when the sending ends.
class CDatagramSocket
{
public:
    // A failed call leaves -1, which SendHelperAudit checks and the destructor skips.
    CDatagramSocket() : m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~CDatagramSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CDatagramSocket(const CDatagramSocket&) = delete;
    CDatagramSocket& operator=(const CDatagramSocket&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::string HelperAuditLine(std::u16string_view actor, std::string_view command,
                            std::u16string_view target, std::uint32_t result)
{
    return "actor=" + Quoted(actor) + " command=" + std::string(command) +
           " target=" + Quoted(target) + " result=" + std::to_string(result);
}

void SendHelperAudit(const std::string& socketPath, const std::string& line)
{
    sockaddr_un address{};
    // The path must be shorter than sun_path, so that the zeroed address supplies its ending null.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path)
        return;
    const CDatagramSocket socket;
    if (socket.Get() < 0)
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    const std::string message = "<" + std::to_string(kPriority) + ">varnholt-helper[" +
                                std::to_string(::getpid()) + "]: " + line;
    ::sendto(socket.Get(), message.data(), message.size(), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&address), sizeof address);
}
