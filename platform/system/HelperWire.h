// The requests and answers between the HTTP process and the account helper
// (SystemHelper.h), over a stream socket. Both ends are one program, so the
// format has no version: a frame is a 32-bit length in host byte order and
// that many bytes; inside, numbers and length-prefixed UTF-16 strings in the
// order written. The helper reads everything the other side sends as
// untrusted: every read is checked, a malformed frame ends the session.
#pragma once

#include "platform/netapi/AccountRecords.h"
#include "platform/netapi/Secret.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class EHelperOp : std::uint32_t
{
    EnumerateUsers = 1,
    GetUser = 2,
    SetUser = 3,
    AddUser = 4,
    DeleteUser = 5,
    EnumerateGroups = 6,
    Logon = 7,
    GetAccountGeneration = 8,
    // An account's own change, proved by the old password: name, old and
    // new password, no caller -> status.
    ChangePassword = 9,
    // Groups and their members (numbered apart from the account requests).
    GetUserGroups = 20,
    GetGroupMembers = 21,
    ChangeGroupMembers = 22,
    AddGroup = 23,
    DeleteGroup = 24,
};

class CWireOut
{
public:
    CWireOut& U32(std::uint32_t value);
    CWireOut& U64(std::uint64_t value);
    CWireOut& Text(std::u16string_view value);
    CWireOut& OptText(const std::optional<std::u16string>& value);
    CWireOut& OptU32(const std::optional<DWORD>& value);
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// Every read fails once the frame is short or malformed; check Ok() or
// AtEnd() once at the end.
class CWireIn
{
public:
    explicit CWireIn(std::string_view bytes) : m_bytes(bytes) {}
    std::uint32_t U32();
    std::uint64_t U64();
    std::u16string Text();
    // A text that is a password: no other copy of it is left in memory.
    CSecret Secret();
    std::optional<std::u16string> OptText();
    std::optional<DWORD> OptU32();
    bool Ok() const { return m_ok; }
    bool AtEnd() const { return m_ok && m_offset == m_bytes.size(); }

private:
    bool Take(void* out, std::size_t size);
    std::string_view m_bytes;
    std::size_t m_offset = 0;
    bool m_ok = true;
};

void WriteUser(CWireOut& out, const CUserRecord& user);
CUserRecord ReadUser(CWireIn& in);
// The password travels as a string like the others.
void WriteChanges(CWireOut& out, const CUserChanges& changes);
CUserChanges ReadChanges(CWireIn& in);

// A list of members or groups: a count, then each one's domain and name.
void WriteMemberNames(CWireOut& out, const std::vector<CMemberName>& names);
std::vector<CMemberName> ReadMemberNames(CWireIn& in);

// The largest frame either side takes: an answer (a page of accounts) may
// be large; a request holds a few names and values, and each of up to the
// helper's cap of sessions may hold one in root's memory at once.
inline constexpr std::uint32_t kMaxHelperFrame = 64u << 20;
inline constexpr std::uint32_t kMaxHelperRequest = 256u << 10;

// Whole frames on a stream socket; never SIGPIPE. False when the peer has
// gone or broke the format, or announced more than maxBytes. The memory
// grows with the bytes that arrive, never with the length announced.
bool SendHelperFrame(int fd, std::string_view payload);
bool ReceiveHelperFrame(int fd, std::string& payload, std::uint32_t maxBytes = kMaxHelperFrame);
