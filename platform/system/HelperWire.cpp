/*
 * Packs account records into a flat run of bytes, unpacks them again, and moves such runs as
 * length-prefixed frames over a stream socket. A sender fills a CWireOut and hands its bytes to
 * SendHelperFrame; the other end calls ReceiveHelperFrame and reads the payload through a CWireIn,
 * which only views the string, so the payload must outlive it. No field carries a tag, so each
 * Write function and its Read twin must name the fields in the same order. A failed read clears
 * m_ok for good, and later reads then give zeros and empty values.
 */
#include "platform/system/HelperWire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

CWireOut& CWireOut::U32(std::uint32_t value)
{
    m_bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
}

CWireOut& CWireOut::U64(std::uint64_t value)
{
    m_bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
}

CWireOut& CWireOut::Text(std::u16string_view value)
{
    // The prefix counts UTF-16 units, not bytes: "ab" is written as the number 2 and then 4 bytes,
    // 8 bytes in all.
    U32(static_cast<std::uint32_t>(value.size()));
    m_bytes.append(reinterpret_cast<const char*>(value.data()), value.size() * sizeof(char16_t));
    return *this;
}

CWireOut& CWireOut::OptText(const std::optional<std::u16string>& value)
{
    U32(value ? 1 : 0);
    if (value)
        Text(*value);
    return *this;
}

CWireOut& CWireOut::OptU32(const std::optional<DWORD>& value)
{
    U32(value ? 1 : 0);
    if (value)
        U32(*value);
    return *this;
}

bool CWireIn::Take(void* out, std::size_t size)
{
    // m_offset never passes m_bytes.size(), so the subtraction cannot wrap, while m_offset + size
    // could for a huge size. Nothing is copied on failure, which is why callers set their value to
    // zero first.
    if (!m_ok || m_bytes.size() - m_offset < size)
    {
        m_ok = false;
        return false;
    }
    std::memcpy(out, m_bytes.data() + m_offset, size);
    m_offset += size;
    return true;
}

std::uint32_t CWireIn::U32()
{
    std::uint32_t value = 0;
    Take(&value, sizeof value);
    return value;
}

std::uint64_t CWireIn::U64()
{
    std::uint64_t value = 0;
    Take(&value, sizeof value);
    return value;
}

std::u16string CWireIn::Text()
{
    const std::uint32_t units = U32();
    // Checked before the string is made, so a false length cannot cause a large allocation.
    // Dividing what is left avoids an overflow: with 10 bytes left, 5 units pass and 6 fail the
    // frame.
    if (!m_ok || units > (m_bytes.size() - m_offset) / sizeof(char16_t))
    {
        m_ok = false;
        return {};
    }
    std::u16string value(units, u'\0');
    Take(value.data(), units * sizeof(char16_t));
    return value;
}

CSecret CWireIn::Secret()
{
    std::u16string text = Text();
    CSecret secret(text);
    // explicit_bzero is used because a plain memset of a string about to be destroyed may be
    // optimised away.
    explicit_bzero(text.data(), text.size() * sizeof(char16_t));
    return secret;
}

std::optional<std::u16string> CWireIn::OptText()
{
    const std::uint32_t present = U32();
    // Only 0 and 1 are valid marks; any other number fails the whole frame instead of passing for
    // "absent".
    if (present > 1)
        m_ok = false;
    if (present != 1 || !m_ok)
        return std::nullopt;
    return Text();
}

std::optional<DWORD> CWireIn::OptU32()
{
    const std::uint32_t present = U32();
    if (present > 1)
        m_ok = false;
    if (present != 1 || !m_ok)
        return std::nullopt;
    return U32();
}

namespace
{
// The user record's numbers and strings, in one order for both directions.
template <typename Each> void ForEachUserNumber(CUserRecord& user, Each each)
{
    // This order is the wire order for WriteUser and ReadUser alike. A number added to the record
    // but not here is silently left out of the frame.
    for (DWORD* field : {&user.passwordAge, &user.priv, &user.flags, &user.authFlags,
                         &user.lastLogon, &user.lastLogoff, &user.acctExpires, &user.maxStorage,
                         &user.badPwCount, &user.numLogons, &user.countryCode, &user.codePage,
                         &user.userId, &user.primaryGroupId, &user.passwordExpired})
        each(*field);
}

template <typename Each> void ForEachUserText(CUserRecord& user, Each each)
{
    for (std::u16string* field : {&user.name, &user.comment, &user.usrComment, &user.fullName,
                                  &user.homeDir, &user.scriptPath, &user.parms, &user.workstations,
                                  &user.logonServer, &user.profile, &user.homeDirDrive})
        each(*field);
}
} // namespace

void WriteUser(CWireOut& out, const CUserRecord& user)
{
    // The ForEach helpers hand out mutable references so that ReadUser can share them; writing
    // therefore works on a copy.
    CUserRecord copy = user;
    out.U32(copy.resumeKey);
    ForEachUserText(copy, [&](std::u16string& text) { out.Text(text); });
    ForEachUserNumber(copy, [&](DWORD& number) { out.U32(number); });
    // Each byte of the hours travels as one UTF-16 unit, which ReadUser narrows back to a byte.
    out.Text(std::u16string(copy.logonHours.begin(), copy.logonHours.end()));
}

CUserRecord ReadUser(CWireIn& in)
{
    CUserRecord user;
    user.resumeKey = in.U32();
    ForEachUserText(user, [&](std::u16string& text) { text = in.Text(); });
    ForEachUserNumber(user, [&](DWORD& number) { number = in.U32(); });
    const std::u16string hours = in.Text();
    // A text of another length does not fail the frame: the hours then keep the value they were
    // constructed with.
    if (hours.size() == user.logonHours.size())
    {
        for (std::size_t i = 0; i < hours.size(); ++i)
            user.logonHours[i] = static_cast<BYTE>(hours[i]);
    }
    return user;
}

void WriteChanges(CWireOut& out, const CUserChanges& changes)
{
    // An absent field is sent as a lone 0, so the reader can tell "leave as it is" from a change
    // to an empty text, which is sent as 1 and then length 0.
    out.OptText(changes.comment).OptText(changes.fullName).OptU32(changes.flags);
    out.OptU32(changes.passwordExpired);
    out.OptText(changes.password
                    ? std::optional<std::u16string>(std::u16string(changes.password->View()))
                    : std::nullopt);
}

CUserChanges ReadChanges(CWireIn& in)
{
    CUserChanges changes;
    changes.comment = in.OptText();
    changes.fullName = in.OptText();
    changes.flags = in.OptU32();
    changes.passwordExpired = in.OptU32();
    if (const std::optional<std::u16string> password = in.OptText())
        changes.password = CSecret(*password);
    return changes;
}

void WriteMemberNames(CWireOut& out, const std::vector<CMemberName>& names)
{
    out.U32(static_cast<std::uint32_t>(names.size()));
    for (const CMemberName& name : names)
        out.Text(name.domain).Text(name.name);
}

std::vector<CMemberName> ReadMemberNames(CWireIn& in)
{
    std::vector<CMemberName> names;
    const std::uint32_t count = in.U32();
    // A count the frame cannot hold stops at the first short read.
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i)
    {
        CMemberName name;
        name.domain = in.Text();
        name.name = in.Text();
        // A name cut off halfway is dropped, but those before it are still returned, so the caller
        // has to check the reader before using the list.
        if (in.Ok())
            names.push_back(std::move(name));
    }
    return names;
}

namespace
{
bool SendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        // The socket may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
        // peer into an error return instead of a signal that would end the process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReceiveAll(int fd, char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means that the peer closed the stream; with bytes still owed, that is a failure
        // too.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

bool SendHelperFrame(int fd, std::string_view payload)
{
    // Refused before anything is sent, so the stream stays usable; it also keeps the cast to 32
    // bits exact. A failure further down may leave half a frame sent, after which the stream has
    // lost its framing.
    if (payload.size() > kMaxHelperFrame)
        return false;
    const auto length = static_cast<std::uint32_t>(payload.size());
    return SendAll(fd, reinterpret_cast<const char*>(&length), sizeof length) &&
           SendAll(fd, payload.data(), payload.size());
}

bool ReceiveHelperFrame(int fd, std::string& payload, std::uint32_t maxBytes)
{
    // What one step of the read may add before its bytes are there.
    constexpr std::size_t kStep = 64u << 10;
    std::uint32_t length = 0;
    if (!ReceiveAll(fd, reinterpret_cast<char*>(&length), sizeof length) ||
        length > std::min(maxBytes, kMaxHelperFrame))
        return false;
    payload.clear();
    while (payload.size() < length)
    {
        const std::size_t done = payload.size();
        // A length of 150000 is read in steps of 65536, 65536 and 18928 bytes. A length of 0 skips
        // the loop and gives an empty payload and true. After a failure the payload may hold a
        // partial frame.
        const std::size_t step = std::min<std::size_t>(kStep, length - done);
        payload.resize(done + step);
        if (!ReceiveAll(fd, payload.data() + done, step))
            return false;
    }
    return true;
}
