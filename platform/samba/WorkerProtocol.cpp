/*
 * Turns requests and answers into bytes and moves them over the socket as frames, a 32-bit length
 * followed by that many bytes. Writers append fields without names or type marks, so a reader must
 * ask for the same fields in the same order. A failed read sticks in the reader, which lets record
 * readers run through their whole list and check once at the end. Frame functions report failure
 * as false and leave it to the caller to give up the connection.
 */
#include "platform/samba/WorkerProtocol.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

CWireWriter& CWireWriter::U32(std::uint32_t value)
{
    // Uses the machine's own byte order, which serves because both ends run on the same host.
    m_bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
}

CWireWriter& CWireWriter::Str(std::string_view value)
{
    // The length goes first, so the text may contain zero bytes. "abc" takes 7 bytes: 4 for the
    // length and 3 for the text.
    U32(static_cast<std::uint32_t>(value.size()));
    m_bytes.append(value);
    return *this;
}

CWireWriter& CWireWriter::Raw(std::string_view bytes)
{
    // No length is written, so the reader has to know where these bytes end.
    m_bytes.append(bytes);
    return *this;
}

CWireWriter& CWireWriter::OptStr(const std::optional<std::string>& value)
{
    // The mark keeps "absent" apart from "empty": an absent string takes 4 bytes, a present but
    // empty one takes 8.
    U32(value ? 1 : 0);
    if (value)
        Str(*value);
    return *this;
}

CWireWriter& CWireWriter::OptU32(const std::optional<std::uint32_t>& value)
{
    // Likewise, a present 0 takes 8 bytes and differs from no value.
    U32(value ? 1 : 0);
    if (value)
        U32(*value);
    return *this;
}

bool CWireReader::U32(std::uint32_t& value)
{
    // m_offset never passes the size, so the subtraction cannot wrap. Once m_ok is false, later
    // reads fail here without touching their target.
    if (!m_ok || m_bytes.size() - m_offset < sizeof value)
        return m_ok = false;
    std::memcpy(&value, m_bytes.data() + m_offset, sizeof value);
    m_offset += sizeof value;
    return true;
}

bool CWireReader::Str(std::string& value)
{
    std::uint32_t size = 0;
    // Compares with what is left instead of adding size to the offset, which a huge length could
    // overflow. In 10 bytes, 6 remain after the length, so a claimed 7 fails.
    if (!U32(size) || m_bytes.size() - m_offset < size)
        return m_ok = false;
    value.assign(m_bytes.data() + m_offset, size);
    m_offset += size;
    return true;
}

bool CWireReader::OptStr(std::optional<std::string>& value)
{
    std::uint32_t present = 0;
    if (!U32(present))
        return false;
    value.reset();
    // Any mark other than 0 means present. If the text then fails to read, value is left holding
    // an empty string, so the result must be checked before value is used.
    if (present)
        return Str(value.emplace());
    return true;
}

bool CWireReader::OptU32(std::optional<std::uint32_t>& value)
{
    std::uint32_t present = 0;
    if (!U32(present))
        return false;
    value.reset();
    // Here too a failed read leaves value engaged, holding 0.
    if (present)
        return U32(value.emplace());
    return true;
}

// The field lists below are the format: each pair of functions walks the
// same fields in the same order.
void WriteUser(CWireWriter& out, const CWireUser& u)
{
    // The strings go first and the numbers after them; a field added, removed or moved here needs
    // the same change in ReadUser, or the fields behind it shift.
    for (const std::string* s :
         {&u.name, &u.comment, &u.usrComment, &u.fullName, &u.homeDir, &u.scriptPath, &u.parms,
          &u.workstations, &u.logonServer, &u.profile, &u.homeDirDrive, &u.logonHours})
        out.Str(*s);
    for (std::uint32_t v : {u.passwordAge, u.priv, u.flags, u.authFlags, u.lastLogon, u.lastLogoff,
                            u.acctExpires, u.maxStorage, u.badPwCount, u.numLogons, u.countryCode,
                            u.codePage, u.userId, u.primaryGroupId, u.passwordExpired})
        out.U32(v);
}

bool ReadUser(CWireReader& in, CWireUser& u)
{
    // Single results are ignored because a failure sticks. When this returns false, u may be
    // partly filled.
    for (std::string* s :
         {&u.name, &u.comment, &u.usrComment, &u.fullName, &u.homeDir, &u.scriptPath, &u.parms,
          &u.workstations, &u.logonServer, &u.profile, &u.homeDirDrive, &u.logonHours})
        in.Str(*s);
    for (std::uint32_t* v :
         {&u.passwordAge, &u.priv, &u.flags, &u.authFlags, &u.lastLogon, &u.lastLogoff,
          &u.acctExpires, &u.maxStorage, &u.badPwCount, &u.numLogons, &u.countryCode, &u.codePage,
          &u.userId, &u.primaryGroupId, &u.passwordExpired})
        in.U32(*v);
    return in.Ok();
}

void WriteUserChanges(CWireWriter& out, const CWireUserChanges& c)
{
    // Each field carries its own presence mark, so a change to an empty string or to 0 can be told
    // from no change.
    for (const std::optional<std::string>* s :
         {&c.comment, &c.usrComment, &c.fullName, &c.homeDir, &c.scriptPath, &c.parms,
          &c.workstations, &c.profile, &c.homeDirDrive, &c.logonHours})
        out.OptStr(*s);
    for (const std::optional<std::uint32_t>* v :
         {&c.flags, &c.acctExpires, &c.maxStorage, &c.countryCode, &c.codePage, &c.passwordExpired,
          &c.cannotChangePassword})
        out.OptU32(*v);
}

bool ReadUserChanges(CWireReader& in, CWireUserChanges& c)
{
    for (std::optional<std::string>* s :
         {&c.comment, &c.usrComment, &c.fullName, &c.homeDir, &c.scriptPath, &c.parms,
          &c.workstations, &c.profile, &c.homeDirDrive, &c.logonHours})
        in.OptStr(*s);
    for (std::optional<std::uint32_t>* v :
         {&c.flags, &c.acctExpires, &c.maxStorage, &c.countryCode, &c.codePage, &c.passwordExpired,
          &c.cannotChangePassword})
        in.OptU32(*v);
    return in.Ok();
}

void WriteAccount(CWireWriter& out, const CWireAccount& a)
{
    out.U32(a.rid).Str(a.name).Str(a.comment).Str(a.fullName);
}

bool ReadAccount(CWireReader& in, CWireAccount& a)
{
    // Same order as the chain in WriteAccount: the number, then the three strings.
    in.U32(a.rid);
    in.Str(a.name);
    in.Str(a.comment);
    in.Str(a.fullName);
    return in.Ok();
}

namespace
{
using Clock = std::chrono::steady_clock;

// Waits until fd is readable or the deadline passes; no deadline when
// timeoutMs is negative.
bool WaitReadable(int fd, Clock::time_point deadline, bool forever)
{
    for (;;)
    {
        // poll takes -1 as no time limit.
        int waitMs = -1;
        if (!forever)
        {
            // Worked out anew in each round, so an interrupted wait does not extend the deadline.
            // Less than 1 ms left rounds down to 0 and counts as expired.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            waitMs = static_cast<int>(left.count());
        }
        pollfd entry{fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, waitMs);
        // Also true for a hang-up or socket error, which the recv that follows then reports.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool ReceiveExactly(int fd, char* data, std::size_t size, Clock::time_point deadline, bool forever)
{
    while (size > 0)
    {
        if (!WaitReadable(fd, deadline, forever))
            return false;
        ssize_t got = ::recv(fd, data, size, 0);
        // The peer closed the connection before all the bytes arrived.
        if (got == 0)
            return false;
        if (got < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        // A stream may deliver a frame in pieces: of 100 bytes, 60 may come first, and the next
        // round asks for the other 40.
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool SendExactly(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        // With MSG_NOSIGNAL a worker that has died gives an error here instead of a SIGPIPE that
        // would end the process by default.
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}
} // namespace

bool SendFrame(int fd, std::string_view payload)
{
    // Refused before a byte is sent, so the stream is not left with half a frame.
    if (payload.size() > kMaxFrameBytes)
        return false;
    std::uint32_t size = static_cast<std::uint32_t>(payload.size());
    return SendExactly(fd, reinterpret_cast<const char*>(&size), sizeof size) &&
           SendExactly(fd, payload.data(), payload.size());
}

bool ReceiveFrame(int fd, std::string& payload, int timeoutMs)
{
    bool forever = timeoutMs < 0;
    // One deadline covers length and payload together: with 5000 ms, a length that arrives after
    // 3000 ms leaves 2000 ms for the rest.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    std::uint32_t size = 0;
    // The length is checked before the resize, so a garbled one cannot ask for a huge buffer.
    if (!ReceiveExactly(fd, reinterpret_cast<char*>(&size), sizeof size, deadline, forever) ||
        size > kMaxFrameBytes)
        return false;
    payload.resize(size);
    // A length of 0 succeeds at once with an empty payload. On failure payload already has its new
    // size but not all its bytes.
    return ReceiveExactly(fd, payload.data(), size, deadline, forever);
}
