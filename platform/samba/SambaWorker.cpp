// varnholt-samba-worker: runs Samba's libnetapi for one credential, one
// request at a time, on the socket it finds as file descriptor 3.
//
// libnetapi has one global context per process, is not safe for threads and
// keeps acting as the first account after a change of credential, so the
// backend starts one of these per logged-on credential and never lets the
// host's threads call libnetapi themselves. The worker exits when the socket
// closes.
#include "platform/samba/DirectorySession.h"
#include "platform/samba/PasswordChangeAcl.h"
#include "platform/samba/WorkerProtocol.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C"
{
#include <netapi.h>
}

namespace
{
// libnetapi declares its result type as an enum; the worker passes plain
// numbers on.
using Status = std::uint32_t;
constexpr int kSocketFd = 3;
constexpr Status kLogonFailed = 1003; // libnetapi's code for every failed session
constexpr Status kNoSuchAccount = 1317;
constexpr Status kNoSuchMember = 1387;
constexpr Status kInternal = 2140;
constexpr Status kMoreData = 234;
// NetUserGetLocalGroups: also the groups reached through nested membership.
constexpr uint32_t kIncludeIndirect = 0x1;
constexpr uint32_t kPasswdCantChange = 0x0040; // UF_PASSWD_CANT_CHANGE

// libnetapi prints its messages (among them the NT status of a failed
// session setup, which its result code does not carry) to standard output
// and standard error. Both go into a memory file that the worker reads after
// a failed call and empties before the next one.
class CConsoleCapture
{
public:
    CConsoleCapture()
    {
        m_fd = ::memfd_create("varnholt-netapi-console", MFD_CLOEXEC);
        if (m_fd < 0)
            return;
        ::dup2(m_fd, STDOUT_FILENO);
        ::dup2(m_fd, STDERR_FILENO);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    void Clear()
    {
        if (m_fd < 0)
            return;
        if (::ftruncate(m_fd, 0) == 0)
            ::lseek(STDOUT_FILENO, 0, SEEK_SET);
    }
    std::string Text() const
    {
        std::string text;
        if (m_fd < 0)
            return text;
        char chunk[4096];
        off_t offset = 0;
        ssize_t got;
        while (text.size() < (1u << 20) && (got = ::pread(m_fd, chunk, sizeof chunk, offset)) > 0)
        {
            text.append(chunk, static_cast<std::size_t>(got));
            offset += got;
        }
        return text;
    }

private:
    int m_fd = -1;
};

// The NT status names that a failed session setup prints, and what the
// backend makes of them.
struct CReasonName
{
    const char* status;
    ELogonReason reason;
};
constexpr CReasonName kReasonNames[] = {
    {"NT_STATUS_ACCOUNT_DISABLED", ELogonReason::Disabled},
    {"NT_STATUS_ACCOUNT_LOCKED_OUT", ELogonReason::LockedOut},
    {"NT_STATUS_PASSWORD_MUST_CHANGE", ELogonReason::MustChange},
    {"NT_STATUS_PASSWORD_EXPIRED", ELogonReason::MustChange},
    {"NT_STATUS_LOGON_FAILURE", ELogonReason::BadCredential},
    {"NT_STATUS_WRONG_PASSWORD", ELogonReason::BadCredential},
    {"NT_STATUS_NO_SUCH_USER", ELogonReason::BadCredential},
    {"NT_STATUS_CONNECTION_REFUSED", ELogonReason::Unreachable},
    {"NT_STATUS_IO_TIMEOUT", ELogonReason::Unreachable},
    {"NT_STATUS_HOST_UNREACHABLE", ELogonReason::Unreachable},
};

ELogonReason ReasonFromConsole(const std::string& text)
{
    for (const CReasonName& entry : kReasonNames)
        if (text.find(entry.status) != std::string::npos)
            return entry.reason;
    return ELogonReason::None;
}

// A buffer libnetapi allocated, released once.
class CNetBuffer
{
public:
    CNetBuffer() = default;
    ~CNetBuffer() { Reset(); }
    CNetBuffer(const CNetBuffer&) = delete;
    CNetBuffer& operator=(const CNetBuffer&) = delete;
    uint8_t** Out()
    {
        Reset();
        return &m_buffer;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    template <class T> T* As() const { return reinterpret_cast<T*>(m_buffer); }

private:
    void Reset()
    {
        if (m_buffer)
            NetApiBufferFree(m_buffer);
        m_buffer = nullptr;
    }
    uint8_t* m_buffer = nullptr;
};

// libnetapi's one context, for the worker's one credential.
class CNetapiSession
{
public:
    ~CNetapiSession()
    {
        if (m_ctx)
            libnetapi_free(m_ctx);
    }
    Status Open(const std::string& workgroup, const std::string& user, const std::string& password)
    {
        if (m_ctx)
            return kInternal; // one credential per worker, for its whole life
        if (Status status = libnetapi_init(&m_ctx))
        {
            m_ctx = nullptr;
            return status;
        }
        // Level 1 is the least that names a refused connection; the
        // messages go to the worker's console capture, never to the host.
        libnetapi_set_debuglevel(m_ctx, "1");
        libnetapi_set_username(m_ctx, user.c_str());
        // Always set, even when empty: without a password libnetapi asks for
        // one on the terminal.
        libnetapi_set_password(m_ctx, password.c_str());
        if (!workgroup.empty())
            libnetapi_set_workgroup(m_ctx, workgroup.c_str());
        return 0;
    }
    bool IsOpen() const { return m_ctx != nullptr; }

private:
    libnetapi_ctx* m_ctx = nullptr;
};

const char* OrNull(const std::optional<std::string>& value)
{
    return value ? value->c_str() : nullptr;
}

std::string OrEmpty(const char* text)
{
    return text ? text : "";
}

class CWorker
{
public:
    // Answers one request; false when the request is malformed.
    bool Handle(std::string_view request, CWireWriter& answer);

private:
    Status Hello(CWireReader& in);
    Status GetUser(CWireReader& in, CWireWriter& out);
    Status SetUser(CWireReader& in);
    Status AddUser(CWireReader& in);
    Status DeleteUser(CWireReader& in);
    Status ListAccounts(CWireReader& in, CWireWriter& out);
    Status DisplayInformation(std::uint32_t level, std::vector<CWireAccount>& accounts);
    Status ListGroups(CWireReader& in, CWireWriter& out);
    Status SetPassword(CWireReader& in);
    Status GroupsOf(CWireReader& in, CWireWriter& out);
    Status AddToGroup(CWireReader& in);
    Status NameIsGroup(CWireReader& in, CWireWriter& out);
    Status GroupUsers(CWireReader& in, CWireWriter& out);
    Status ChangePassword(CWireReader& in);
    Status UserGroups(CWireReader& in, CWireWriter& out);
    Status GroupMembers(CWireReader& in, CWireWriter& out);
    Status ChangeMembers(CWireReader& in);
    Status AddGroup(CWireReader& in);
    Status DeleteGroup(CWireReader& in);
    Status GroupRid(CWireReader& in, CWireWriter& out);

    const char* Server() const { return m_server.c_str(); }
    // Sets or clears "cannot change password" in the account's security
    // descriptor; *before holds the descriptor as it was when it changed.
    Status WriteCannotChange(const std::string& name, bool denied, std::string* dn,
                             std::string* before);

    CConsoleCapture m_console;
    CNetapiSession m_session;
    CDirectorySession m_directory;
    std::string m_server;
};

bool CWorker::Handle(std::string_view request, CWireWriter& answer)
{
    CWireReader in(request);
    std::uint32_t op = 0;
    if (!in.U32(op))
        return false;
    if (op != static_cast<std::uint32_t>(EWorkerOp::Hello) && !m_session.IsOpen())
        return false;

    m_console.Clear();
    CWireWriter payload;
    Status status = kInternal;
    switch (static_cast<EWorkerOp>(op))
    {
    case EWorkerOp::Hello:
        status = Hello(in);
        break;
    case EWorkerOp::GetUser:
        status = GetUser(in, payload);
        break;
    case EWorkerOp::SetUser:
        status = SetUser(in);
        break;
    case EWorkerOp::AddUser:
        status = AddUser(in);
        break;
    case EWorkerOp::DeleteUser:
        status = DeleteUser(in);
        break;
    case EWorkerOp::ListAccounts:
        status = ListAccounts(in, payload);
        break;
    case EWorkerOp::ListGroups:
        status = ListGroups(in, payload);
        break;
    case EWorkerOp::SetPassword:
        status = SetPassword(in);
        break;
    case EWorkerOp::GroupsOf:
        status = GroupsOf(in, payload);
        break;
    case EWorkerOp::AddToGroup:
        status = AddToGroup(in);
        break;
    case EWorkerOp::NameIsGroup:
        status = NameIsGroup(in, payload);
        break;
    case EWorkerOp::GroupUsers:
        status = GroupUsers(in, payload);
        break;
    case EWorkerOp::ChangePassword:
        status = ChangePassword(in);
        break;
    case EWorkerOp::UserGroups:
        status = UserGroups(in, payload);
        break;
    case EWorkerOp::GroupMembers:
        status = GroupMembers(in, payload);
        break;
    case EWorkerOp::ChangeMembers:
        status = ChangeMembers(in);
        break;
    case EWorkerOp::AddGroup:
        status = AddGroup(in);
        break;
    case EWorkerOp::DeleteGroup:
        status = DeleteGroup(in);
        break;
    case EWorkerOp::GroupRid:
        status = GroupRid(in, payload);
        break;
    default:
        return false;
    }
    if (!in.AtEnd())
        return false;
    ELogonReason reason =
        status == kLogonFailed ? ReasonFromConsole(m_console.Text()) : ELogonReason::None;
    answer.U32(status).U32(static_cast<std::uint32_t>(reason));
    if (status == 0)
        answer.Raw(payload.Bytes());
    return true;
}

Status CWorker::Hello(CWireReader& in)
{
    std::string workgroup, user, password;
    in.Str(m_server);
    in.Str(workgroup);
    in.Str(user);
    in.Str(password);
    if (!in.Ok())
        return kInternal;
    // The directory's settings first: making them resets Samba's one
    // debug level, which libnetapi's session then sets to the level whose
    // messages name a refused connection.
    m_directory.SetCredential(m_server, workgroup, user, password);
    Status status = m_session.Open(workgroup, user, password);
    std::fill(password.begin(), password.end(), '\0');
    return status;
}

Status CWorker::GetUser(CWireReader& in, CWireWriter& out)
{
    std::string name;
    std::uint32_t withCannotChange = 0;
    in.Str(name);
    if (!in.U32(withCannotChange))
        return kInternal;
    CNetBuffer buffer;
    if (Status status = NetUserGetInfo(Server(), name.c_str(), 3, buffer.Out()))
        return status;
    const USER_INFO_3& u = *buffer.As<USER_INFO_3>();
    CWireUser user;
    user.name = OrEmpty(u.usri3_name);
    user.comment = OrEmpty(u.usri3_comment);
    user.usrComment = OrEmpty(u.usri3_usr_comment);
    user.fullName = OrEmpty(u.usri3_full_name);
    user.homeDir = OrEmpty(u.usri3_home_dir);
    user.scriptPath = OrEmpty(u.usri3_script_path);
    user.parms = OrEmpty(u.usri3_parms);
    user.workstations = OrEmpty(u.usri3_workstations);
    user.logonServer = OrEmpty(u.usri3_logon_server);
    user.profile = OrEmpty(u.usri3_profile);
    user.homeDirDrive = OrEmpty(u.usri3_home_dir_drive);
    user.passwordAge = u.usri3_password_age;
    user.priv = u.usri3_priv;
    user.flags = u.usri3_flags;
    user.authFlags = u.usri3_auth_flags;
    user.lastLogon = u.usri3_last_logon;
    user.lastLogoff = u.usri3_last_logoff;
    user.acctExpires = u.usri3_acct_expires;
    user.maxStorage = u.usri3_max_storage;
    user.badPwCount = u.usri3_bad_pw_count;
    user.numLogons = u.usri3_num_logons;
    user.countryCode = u.usri3_country_code;
    user.codePage = u.usri3_code_page;
    user.userId = u.usri3_user_id;
    user.primaryGroupId = u.usri3_primary_group_id;
    user.passwordExpired = u.usri3_password_expired;
    if (u.usri3_logon_hours && u.usri3_units_per_week == 168)
        user.logonHours.assign(reinterpret_cast<const char*>(u.usri3_logon_hours), 21);
    if (withCannotChange)
    {
        // libnetapi's flags never carry it: the domain keeps it in the
        // object's security descriptor.
        std::string descriptor, dn;
        if (Status status = m_directory.ReadUserDacl(user.name, descriptor, dn))
            return status;
        std::optional<bool> denied = DeniesPasswordChange(descriptor);
        if (!denied)
            return kInternal;
        user.flags = *denied ? (user.flags | kPasswdCantChange) : (user.flags & ~kPasswdCantChange);
    }
    WriteUser(out, user);
    return 0;
}

Status CWorker::WriteCannotChange(const std::string& name, bool denied, std::string* dn,
                                  std::string* before)
{
    std::string descriptor;
    if (Status status = m_directory.ReadUserDacl(name, descriptor, *dn))
        return status;
    std::optional<bool> current = DeniesPasswordChange(descriptor);
    std::optional<std::string> changed = WithPasswordChangeDenied(descriptor, denied);
    if (!current || !changed)
        return kInternal;
    if (*current == denied)
        return 0;
    if (Status status = m_directory.WriteDacl(*dn, *changed))
        return status;
    *before = std::move(descriptor);
    return 0;
}

Status CWorker::SetUser(CWireReader& in)
{
    std::string name;
    CWireUserChanges c;
    in.Str(name);
    if (!ReadUserChanges(in, c))
        return kInternal;
    // A level-3 write changes only what it is given: a null string or a zero
    // number leaves the field as it is.
    USER_INFO_3 info;
    std::memset(&info, 0, sizeof info);
    info.usri3_comment = OrNull(c.comment);
    info.usri3_usr_comment = OrNull(c.usrComment);
    info.usri3_full_name = OrNull(c.fullName);
    info.usri3_home_dir = OrNull(c.homeDir);
    info.usri3_script_path = OrNull(c.scriptPath);
    info.usri3_parms = OrNull(c.parms);
    info.usri3_workstations = OrNull(c.workstations);
    info.usri3_profile = OrNull(c.profile);
    info.usri3_home_dir_drive = OrNull(c.homeDirDrive);
    info.usri3_flags = c.flags.value_or(0);
    info.usri3_acct_expires = c.acctExpires.value_or(0);
    info.usri3_max_storage = c.maxStorage.value_or(0);
    info.usri3_country_code = c.countryCode.value_or(0);
    info.usri3_code_page = c.codePage.value_or(0);
    std::string hours = c.logonHours.value_or(std::string());
    if (hours.size() == 21)
    {
        info.usri3_units_per_week = 168;
        info.usri3_logon_hours = reinterpret_cast<uint8_t*>(hours.data());
    }
    if (c.passwordExpired)
    {
        // The controller looks at the expired marker only together with a
        // non-zero password age.
        info.usri3_password_expired = *c.passwordExpired;
        info.usri3_password_age = 1;
    }
    // The descriptor first, since the controller checks its own right to
    // write it (WRITE_DAC) apart from the account's fields; should the
    // fields then be refused, the descriptor goes back to what it was, so
    // that a write happens whole or not at all.
    std::string dn, before;
    if (c.cannotChangePassword)
        if (Status status = WriteCannotChange(name, *c.cannotChangePassword != 0, &dn, &before))
            return status;
    Status status =
        NetUserSetInfo(Server(), name.c_str(), 3, reinterpret_cast<uint8_t*>(&info), nullptr);
    if (status != 0 && !before.empty())
        m_directory.WriteDacl(dn, before);
    return status;
}

Status CWorker::AddUser(CWireReader& in)
{
    std::string name, password;
    std::uint32_t hasPassword = 0, flags = 0;
    in.Str(name);
    in.U32(hasPassword);
    in.Str(password);
    in.U32(flags);
    if (!in.Ok())
        return kInternal;
    // The only level the controller adds at.
    USER_INFO_1 info;
    std::memset(&info, 0, sizeof info);
    info.usri1_name = name.c_str();
    info.usri1_password = hasPassword ? password.c_str() : nullptr;
    info.usri1_priv = USER_PRIV_USER;
    info.usri1_flags = flags;
    Status status = NetUserAdd(Server(), 1, reinterpret_cast<uint8_t*>(&info), nullptr);
    std::fill(password.begin(), password.end(), '\0');
    return status;
}

Status CWorker::DeleteUser(CWireReader& in)
{
    std::string name;
    if (!in.Str(name))
        return kInternal;
    return NetUserDel(Server(), name.c_str());
}

Status CWorker::ListAccounts(CWireReader& in, CWireWriter& out)
{
    std::uint32_t level = 0, source = 0;
    in.U32(level);
    if (!in.U32(source) || (level != 1 && level != 2))
        return kInternal;
    std::vector<CWireAccount> accounts;
    // One search of the directory costs the controller about a third of
    // the display information, which takes a call per 60 accounts or so;
    // a domain without a directory (or one that refuses it) still has the
    // latter.
    Status status = source == static_cast<std::uint32_t>(EAccountSource::DisplayInformation)
                        ? kInternal
                        : m_directory.ListAccounts(level == 2, accounts);
    if (status == 0)
        out.U32(static_cast<std::uint32_t>(EAccountSource::Directory));
    else if ((status = DisplayInformation(level, accounts)) == 0)
        out.U32(static_cast<std::uint32_t>(EAccountSource::DisplayInformation));
    else
        return status;
    out.U32(static_cast<std::uint32_t>(accounts.size()));
    for (const CWireAccount& account : accounts)
        WriteAccount(out, account);
    return 0;
}

Status CWorker::DisplayInformation(std::uint32_t level, std::vector<CWireAccount>& accounts)
{
    Status status = kMoreData;
    // An enumeration that meets a concurrent deletion fails with 1317; it
    // starts again from the beginning, a few times.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        accounts.clear();
        std::uint32_t index = 0;
        do
        {
            CNetBuffer buffer;
            uint32_t count = 0;
            status = NetQueryDisplayInformation(Server(), level, index, 1000, 0xFFFFFFFF, &count,
                                                buffer.OutVoid());
            if (status != 0 && status != kMoreData)
                break;
            for (uint32_t i = 0; i < count; ++i)
            {
                CWireAccount account;
                if (level == 1)
                {
                    const NET_DISPLAY_USER& u = buffer.As<NET_DISPLAY_USER>()[i];
                    account = {u.usri1_user_id, OrEmpty(u.usri1_name), OrEmpty(u.usri1_comment),
                               OrEmpty(u.usri1_full_name)};
                    index = u.usri1_next_index;
                }
                else
                {
                    const NET_DISPLAY_MACHINE& m = buffer.As<NET_DISPLAY_MACHINE>()[i];
                    account = {m.usri2_user_id, OrEmpty(m.usri2_name), OrEmpty(m.usri2_comment),
                               ""};
                    index = m.usri2_next_index;
                }
                accounts.push_back(std::move(account));
            }
            if (count == 0)
                break;
        } while (status == kMoreData);
        if (status != kNoSuchAccount)
            break;
    }
    if (status != 0 && status != kMoreData)
    {
        accounts.clear();
        return status;
    }
    return 0;
}

Status CWorker::ListGroups(CWireReader& in, CWireWriter& out)
{
    std::uint32_t local = 0;
    if (!in.U32(local))
        return kInternal;
    std::vector<std::pair<std::string, std::string>> groups;
    Status status = 0;
    uint32_t resume32 = 0;
    uint32_t resumeLocal = 0;
    do
    {
        // A small preferred size loses local groups or never finishes:
        // always ask for everything.
        CNetBuffer buffer;
        uint32_t read = 0, total = 0;
        if (local)
        {
            status = NetLocalGroupEnum(Server(), 1, buffer.Out(), 0xFFFFFFFF, &read, &total,
                                       &resumeLocal);
            for (uint32_t i = 0; (status == 0 || status == kMoreData) && i < read; ++i)
            {
                const LOCALGROUP_INFO_1& g = buffer.As<LOCALGROUP_INFO_1>()[i];
                groups.emplace_back(OrEmpty(g.lgrpi1_name), OrEmpty(g.lgrpi1_comment));
            }
        }
        else
        {
            status = NetGroupEnum(Server(), 1, buffer.Out(), 0xFFFFFFFF, &read, &total, &resume32);
            for (uint32_t i = 0; (status == 0 || status == kMoreData) && i < read; ++i)
            {
                const GROUP_INFO_1& g = buffer.As<GROUP_INFO_1>()[i];
                groups.emplace_back(OrEmpty(g.grpi1_name), OrEmpty(g.grpi1_comment));
            }
        }
        if (read == 0)
            break;
    } while (status == kMoreData);
    if (status != 0 && status != kMoreData)
        return status;
    out.U32(static_cast<std::uint32_t>(groups.size()));
    for (const auto& [name, comment] : groups)
        out.Str(name).Str(comment);
    return 0;
}

Status CWorker::SetPassword(CWireReader& in)
{
    std::string name, password;
    in.Str(name);
    in.Str(password);
    if (!in.Ok())
        return kInternal;
    USER_INFO_1003 info;
    info.usri1003_password = password.c_str();
    Status status =
        NetUserSetInfo(Server(), name.c_str(), 1003, reinterpret_cast<uint8_t*>(&info), nullptr);
    std::fill(password.begin(), password.end(), '\0');
    return status;
}

// The controller checks the old password itself: the account need not be
// able to log on (its password may be one that must change).
Status CWorker::ChangePassword(CWireReader& in)
{
    std::string name, oldPassword, newPassword;
    in.Str(name);
    in.Str(oldPassword);
    in.Str(newPassword);
    if (!in.Ok())
        return kInternal;
    Status status =
        NetUserChangePassword(Server(), name.c_str(), oldPassword.c_str(), newPassword.c_str());
    std::fill(oldPassword.begin(), oldPassword.end(), '\0');
    std::fill(newPassword.begin(), newPassword.end(), '\0');
    return status;
}

Status CWorker::GroupsOf(CWireReader& in, CWireWriter& out)
{
    std::string name;
    if (!in.Str(name))
        return kInternal;
    std::vector<std::string> names;
    {
        CNetBuffer buffer;
        uint32_t read = 0, total = 0;
        Status status =
            NetUserGetGroups(Server(), name.c_str(), 0, buffer.Out(), 0xFFFFFFFF, &read, &total);
        if (status != 0)
            return status;
        for (uint32_t i = 0; i < read; ++i)
            names.push_back(OrEmpty(buffer.As<GROUP_USERS_INFO_0>()[i].grui0_name));
    }
    {
        CNetBuffer buffer;
        uint32_t read = 0, total = 0;
        // Fails (1301) for accounts in a local group that holds a
        // member it cannot name, the built-in Administrator among them; the
        // global groups alone still tell an administrator.
        Status status = NetUserGetLocalGroups(Server(), name.c_str(), 0, kIncludeIndirect,
                                              buffer.Out(), 0xFFFFFFFF, &read, &total);
        for (uint32_t i = 0; status == 0 && i < read; ++i)
            names.push_back(OrEmpty(buffer.As<LOCALGROUP_USERS_INFO_0>()[i].lgrui0_name));
    }
    out.U32(static_cast<std::uint32_t>(names.size()));
    for (const std::string& group : names)
        out.Str(group);
    return 0;
}

Status CWorker::AddToGroup(CWireReader& in)
{
    std::string group, user;
    in.Str(group);
    in.Str(user);
    if (!in.Ok())
        return kInternal;
    return NetGroupAddUser(Server(), group.c_str(), user.c_str());
}

Status CWorker::NameIsGroup(CWireReader& in, CWireWriter& out)
{
    std::string name;
    if (!in.Str(name))
        return kInternal;
    CNetBuffer global, local;
    bool isGroup = NetGroupGetInfo(Server(), name.c_str(), 0, global.Out()) == 0 ||
                   NetLocalGroupGetInfo(Server(), name.c_str(), 0, local.Out()) == 0;
    out.U32(isGroup ? 1 : 0);
    return 0;
}
Status CWorker::GroupUsers(CWireReader& in, CWireWriter& out)
{
    std::string group;
    if (!in.Str(group))
        return kInternal;
    std::vector<std::string> names;
    Status status = 0;
    uint32_t resume = 0;
    do
    {
        CNetBuffer buffer;
        uint32_t read = 0, total = 0;
        status = NetGroupGetUsers(Server(), group.c_str(), 0, buffer.Out(), 0xFFFFFFFF, &read,
                                  &total, &resume);
        for (uint32_t i = 0; (status == 0 || status == kMoreData) && i < read; ++i)
            names.push_back(OrEmpty(buffer.As<GROUP_USERS_INFO_0>()[i].grui0_name));
        if (read == 0)
            break;
    } while (status == kMoreData);
    if (status != 0 && status != kMoreData)
        return status;
    out.U32(static_cast<std::uint32_t>(names.size()));
    for (const std::string& name : names)
        out.Str(name);
    return 0;
}

void WriteNames(CWireWriter& out, const std::vector<std::string>& names)
{
    out.U32(static_cast<std::uint32_t>(names.size()));
    for (const std::string& name : names)
        out.Str(name);
}

Status CWorker::UserGroups(CWireReader& in, CWireWriter& out)
{
    std::uint32_t local = 0, indirect = 0;
    std::string name;
    in.U32(local);
    in.Str(name);
    in.U32(indirect);
    if (!in.Ok())
        return kInternal;
    std::vector<std::string> names;
    if (local)
    {
        // libnetapi 4.17 answers "not supported" for a domain account's
        // local groups; the directory names them. Where the directory
        // cannot be reached, libnetapi's answer stands.
        Status status = m_directory.UserLocalGroups(name, indirect != 0, names);
        if (status != kInternal)
        {
            if (status == 0)
                WriteNames(out, names);
            return status;
        }
    }
    CNetBuffer buffer;
    uint32_t read = 0, total = 0;
    Status status =
        local
            ? NetUserGetLocalGroups(Server(), name.c_str(), 0, indirect ? kIncludeIndirect : 0,
                                    buffer.Out(), 0xFFFFFFFF, &read, &total)
            : NetUserGetGroups(Server(), name.c_str(), 0, buffer.Out(), 0xFFFFFFFF, &read, &total);
    if (status != 0)
        return status;
    for (uint32_t i = 0; i < read; ++i)
        names.push_back(local ? OrEmpty(buffer.As<LOCALGROUP_USERS_INFO_0>()[i].lgrui0_name)
                              : OrEmpty(buffer.As<GROUP_USERS_INFO_0>()[i].grui0_name));
    WriteNames(out, names);
    return 0;
}

Status CWorker::GroupMembers(CWireReader& in, CWireWriter& out)
{
    std::uint32_t local = 0;
    std::string group;
    in.U32(local);
    in.Str(group);
    if (!in.Ok())
        return kInternal;
    if (!local)
    {
        CWireWriter request;
        request.Str(group);
        CWireReader again(request.Bytes());
        return GroupUsers(again, out);
    }
    std::vector<std::string> names;
    // As for UserGroups: the directory first, libnetapi where it is not
    // reached.
    Status status = m_directory.LocalGroupMembers(group, names);
    if (status != kInternal)
    {
        if (status == 0)
            WriteNames(out, names);
        return status;
    }
    uint32_t resume = 0;
    do
    {
        CNetBuffer buffer;
        uint32_t read = 0, total = 0;
        status = NetLocalGroupGetMembers(Server(), group.c_str(), 3, buffer.Out(), 0xFFFFFFFF,
                                         &read, &total, &resume);
        for (uint32_t i = 0; (status == 0 || status == kMoreData) && i < read; ++i)
            names.push_back(
                OrEmpty(buffer.As<LOCALGROUP_MEMBERS_INFO_3>()[i].lgrmi3_domainandname));
        if (read == 0)
            break;
    } while (status == kMoreData);
    if (status != 0 && status != kMoreData)
        return status;
    WriteNames(out, names);
    return 0;
}

Status CWorker::ChangeMembers(CWireReader& in)
{
    std::uint32_t local = 0, add = 0, count = 0;
    std::string group;
    in.U32(local);
    in.U32(add);
    in.Str(group);
    in.U32(count);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i)
        in.Str(names.emplace_back());
    if (!in.Ok() || names.empty())
        return kInternal;
    if (!local)
    {
        // A global group takes one user a call.
        for (const std::string& name : names)
            if (Status status = add ? NetGroupAddUser(Server(), group.c_str(), name.c_str())
                                    : NetGroupDelUser(Server(), group.c_str(), name.c_str()))
                return status;
        return 0;
    }
    // Members by name (level 3) bring libnetapi 4.17 down ("Bad talloc
    // magic value"); by their SIDs (level 0) they work. A member is a user
    // or a global group.
    std::vector<CNetBuffer> records(names.size());
    std::vector<LOCALGROUP_MEMBERS_INFO_0> members(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        const char* name = names[i].c_str();
        if (NetUserGetInfo(Server(), name, 4, records[i].Out()) == 0)
            members[i].lgrmi0_sid = records[i].As<USER_INFO_4>()->usri4_user_sid;
        else if (NetGroupGetInfo(Server(), name, 3, records[i].Out()) == 0)
            members[i].lgrmi0_sid = records[i].As<GROUP_INFO_3>()->grpi3_group_sid;
        else
            return kNoSuchMember;
    }
    auto* buffer = reinterpret_cast<uint8_t*>(members.data());
    const auto entries = static_cast<uint32_t>(members.size());
    return add ? NetLocalGroupAddMembers(Server(), group.c_str(), 0, buffer, entries)
               : NetLocalGroupDelMembers(Server(), group.c_str(), 0, buffer, entries);
}

Status CWorker::AddGroup(CWireReader& in)
{
    std::uint32_t local = 0;
    std::string name, comment;
    in.U32(local);
    in.Str(name);
    in.Str(comment);
    if (!in.Ok())
        return kInternal;
    if (local)
    {
        LOCALGROUP_INFO_1 info;
        info.lgrpi1_name = name.c_str();
        info.lgrpi1_comment = comment.c_str();
        return NetLocalGroupAdd(Server(), 1, reinterpret_cast<uint8_t*>(&info), nullptr);
    }
    GROUP_INFO_1 info;
    info.grpi1_name = name.c_str();
    info.grpi1_comment = comment.c_str();
    return NetGroupAdd(Server(), 1, reinterpret_cast<uint8_t*>(&info), nullptr);
}

Status CWorker::DeleteGroup(CWireReader& in)
{
    std::uint32_t local = 0;
    std::string name;
    in.U32(local);
    in.Str(name);
    if (!in.Ok())
        return kInternal;
    return local ? NetLocalGroupDel(Server(), name.c_str()) : NetGroupDel(Server(), name.c_str());
}

Status CWorker::GroupRid(CWireReader& in, CWireWriter& out)
{
    std::string name;
    if (!in.Str(name))
        return kInternal;
    CNetBuffer buffer;
    if (Status status = NetGroupGetInfo(Server(), name.c_str(), 2, buffer.Out()))
        return status;
    out.U32(buffer.As<GROUP_INFO_2>()->grpi2_group_id);
    return 0;
}
} // namespace

int main()
{
    CWorker worker;
    std::string request;
    while (ReceiveFrame(kSocketFd, request, -1))
    {
        CWireWriter answer;
        if (!worker.Handle(request, answer) || !SendFrame(kSocketFd, answer.Bytes()))
            return 1;
    }
    return 0;
}
