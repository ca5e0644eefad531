// The requests and answers between the backend and its worker processes
// (varnholt-samba-worker). Both ends are built from the same tree, so the
// format has no version: a frame is a 32-bit length in host byte order and
// that many bytes of payload; a payload is a sequence of 32-bit numbers and
// length-prefixed UTF-8 strings, read in the order they were written.
//
// A request starts with its EWorkerOp, an answer with libnetapi's own result
// code (unmapped: the backend maps codes at its edge) and an ELogonReason;
// the rest of an answer follows only when the code is 0. The first request on a
// new worker is always Hello with the credential the worker acts as; a worker
// never changes credential.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class EWorkerOp : std::uint32_t
{
    Hello = 1,           // server, workgroup, user, password -> status
    GetUser = 2,         // name, 1 to read "cannot change" from the directory -> status, CWireUser
    SetUser = 3,         // name, CWireUserChanges -> status
    AddUser = 4,         // name, password present, password, account-control flags -> status
    DeleteUser = 5,      // name -> status
    ListAccounts = 6,    // display level (1 users, 2 machines), EAccountSource wanted
                         //   -> status, EAccountSource used, count, CWireAccount...
    ListGroups = 7,      // 1 local, 0 global -> status, count, (name, comment)...
    SetPassword = 8,     // name, password -> status
    GroupsOf = 9,        // name -> status, count, names... (global and local, nesting resolved)
    AddToGroup = 10,     // global group, user -> status
    NameIsGroup = 11,    // name -> status, 1 when a local or global group has that name
    GroupUsers = 12,     // global group -> status, count, user names...
    ChangePassword = 13, // name, old password, new password -> status
    // scope (1 local, 0 global), user, indirect -> status, count, group names...
    UserGroups = 14,
    // scope, group -> status, count, names... (local: "DOMAIN\\name")
    GroupMembers = 15,
    // scope, 1 add / 0 remove, group, count, member names... -> status
    ChangeMembers = 16,
    AddGroup = 17,    // scope, name, comment -> status
    DeleteGroup = 18, // scope, name -> status
    GroupRid = 19,    // global group -> status, relative id
};

// Where ListAccounts reads the accounts from.
enum class EAccountSource : std::uint32_t
{
    Directory = 0,          // one search of the directory; the display information where
                            // the directory does not answer
    DisplayInformation = 1, // libnetapi's display information only
};

// Why an authenticated call failed with 1003 as far as the worker saw it.
enum class ELogonReason : std::uint32_t
{
    None = 0,
    BadCredential = 1,
    Disabled = 2,
    LockedOut = 3,
    MustChange = 4,
    Unreachable = 5,
};

// One account as libnetapi reads it at level 3. Flags are UF_ bits there.
struct CWireUser
{
    std::string name, comment, usrComment, fullName, homeDir, scriptPath, parms, workstations,
        logonServer, profile, homeDirDrive;
    std::uint32_t passwordAge = 0, priv = 0, flags = 0, authFlags = 0, lastLogon = 0,
                  lastLogoff = 0, acctExpires = 0, maxStorage = 0, badPwCount = 0, numLogons = 0,
                  countryCode = 0, codePage = 0, userId = 0, primaryGroupId = 0,
                  passwordExpired = 0;
    std::string logonHours; // 21 bytes, or empty when the controller gave none
};

// A level-3 write: absent fields are left as they are. flags here are
// already the domain's account-control bits; cannotChangePassword (1 or 0)
// is written into the user object's security descriptor.
struct CWireUserChanges
{
    std::optional<std::string> comment, usrComment, fullName, homeDir, scriptPath, parms,
        workstations, profile, homeDirDrive, logonHours;
    std::optional<std::uint32_t> flags, acctExpires, maxStorage, countryCode, codePage,
        passwordExpired, cannotChangePassword;
};

// One entry of an account list: what the user list needs.
struct CWireAccount
{
    std::uint32_t rid = 0;
    std::string name, comment, fullName;
};

class CWireWriter
{
public:
    CWireWriter& U32(std::uint32_t value);
    CWireWriter& Str(std::string_view value);
    CWireWriter& OptStr(const std::optional<std::string>& value);
    CWireWriter& OptU32(const std::optional<std::uint32_t>& value);
    // Appends what another writer wrote.
    CWireWriter& Raw(std::string_view bytes);
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// Reads what a CWireWriter wrote. Every read fails (returns false) once the
// payload is short or malformed, so a caller can check once at the end.
class CWireReader
{
public:
    explicit CWireReader(std::string_view bytes) : m_bytes(bytes) {}
    bool U32(std::uint32_t& value);
    bool Str(std::string& value);
    bool OptStr(std::optional<std::string>& value);
    bool OptU32(std::optional<std::uint32_t>& value);
    bool Ok() const { return m_ok; }
    bool AtEnd() const { return m_ok && m_offset == m_bytes.size(); }

private:
    std::string_view m_bytes;
    std::size_t m_offset = 0;
    bool m_ok = true;
};

void WriteUser(CWireWriter& out, const CWireUser& user);
bool ReadUser(CWireReader& in, CWireUser& user);
void WriteUserChanges(CWireWriter& out, const CWireUserChanges& changes);
bool ReadUserChanges(CWireReader& in, CWireUserChanges& changes);
void WriteAccount(CWireWriter& out, const CWireAccount& account);
bool ReadAccount(CWireReader& in, CWireAccount& account);

// The largest frame either side accepts; a longer length is a broken peer.
inline constexpr std::uint32_t kMaxFrameBytes = 64u << 20;

// Whole-frame I/O on a stream socket, retrying after signals. Writing never
// raises SIGPIPE. False when the peer has gone or sent garbage.
bool SendFrame(int fd, std::string_view payload);
// Waits at most timeoutMs (negative: for ever) for the frame to begin and to
// finish.
bool ReceiveFrame(int fd, std::string& payload, int timeoutMs);
