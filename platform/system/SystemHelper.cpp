#include "platform/system/SystemHelper.h"

#include "platform/netapi/Identity.h"
#include "platform/system/HelperAudit.h"
#include "platform/system/HelperWire.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

struct CSystemHelper::CLock
{
    std::mutex mutex;
};

namespace
{

// How many credentials a session keeps as checked.
constexpr std::size_t kCheckedCredentials = 8;
// How many sessions may run at once: well above the client's own cap, so
// only a misbehaving HTTP process meets it.
constexpr std::size_t kMaxSessions = 256;

void CloseAllBut(int keep)
{
    if (keep > 3)
        ::close_range(3, static_cast<unsigned>(keep - 1), 0);
    ::close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
}

// The session's socket, with its process id as the data.
bool SendDescriptor(int socket, int fd, pid_t pid)
{
    iovec data{&pid, sizeof pid};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof pid);
}

// The answer to a request for a session that could not be made.
void SendNoDescriptor(int socket)
{
    const pid_t none = -1;
    (void)::send(socket, &none, sizeof none, MSG_NOSIGNAL);
}

CHelperSession ReceiveDescriptor(int socket)
{
    pid_t pid = -1;
    iovec data{&pid, sizeof pid};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received;
    do
        received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (received < 0 && errno == EINTR);
    cmsghdr* header =
        received == static_cast<ssize_t>(sizeof pid) ? CMSG_FIRSTHDR(&message) : nullptr;
    if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(sizeof(int)))
        return {};
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return {fd, pid};
}

// Turns that all sessions share, each one byte of a file they all hold: the
// writes take turns, so that what a write checks (the caller's rights, the
// last usable administrator) still holds when its tools run; the checks of
// passwords take turns, so that the pause after a wrong one holds for all
// sessions at once. A record lock belongs to its process: the sessions share
// the descriptor and still exclude each other, and a session that dies
// holding a turn lets it go.
enum class ETurn : off_t
{
    Write = 0,
    Logon = 1,
};

class CTurn
{
public:
    CTurn(int lockFd, ETurn turn) : m_fd(lockFd), m_byte(static_cast<off_t>(turn))
    {
        struct flock range = Range(F_WRLCK);
        int status;
        do
            status = ::fcntl(m_fd, F_SETLKW, &range);
        while (status != 0 && errno == EINTR);
        m_held = status == 0;
    }
    ~CTurn()
    {
        if (!m_held)
            return;
        struct flock range = Range(F_UNLCK);
        ::fcntl(m_fd, F_SETLK, &range);
    }
    CTurn(const CTurn&) = delete;
    CTurn& operator=(const CTurn&) = delete;
    bool Held() const { return m_held; }

private:
    struct flock Range(short type) const
    {
        struct flock range
        {
        };
        range.l_type = type;
        range.l_whence = SEEK_SET;
        range.l_start = m_byte;
        range.l_len = 1;
        return range;
    }

    int m_fd;
    off_t m_byte;
    bool m_held = false;
};

bool IsWrite(EHelperOp op)
{
    return op == EHelperOp::SetUser || op == EHelperOp::AddUser || op == EHelperOp::DeleteUser;
}

// One session: the backend, and the credentials it has seen PAM accept.
class CSession
{
public:
    CSession(int socket, int turns, const CSystemSettings& settings)
        : m_socket(socket), m_turns(turns), m_refusalPause(settings.refusalPause),
          m_checkedLifetime(settings.checkedLifetime), m_auditSocket(settings.auditSocket),
          m_backend(MakeSystemBackend(settings))
    {
    }

    void Serve()
    {
        std::string request;
        while (ReceiveHelperFrame(m_socket, request, kMaxHelperRequest))
        {
            CWireIn in(request);
            CWireOut out;
            if (!Handle(in, out) || !SendHelperFrame(m_socket, out.Bytes()))
                return;
        }
    }

private:
    struct CChecked
    {
        std::u16string password;
        std::uint64_t generation;
        bool isAdministrator;
        std::chrono::steady_clock::time_point checkedAt;
    };

    // The caller's token, once PAM accepted its name and password (again,
    // when the account changed since, or the check is older than its
    // lifetime: PAM's rules also see what no account line shows, such as
    // the day an account expires); null otherwise.
    std::shared_ptr<const CAccountToken> Caller(const std::u16string& name,
                                                const std::u16string& password)
    {
        std::uint64_t generation = 0;
        if (m_backend->GetAccountGeneration(name, generation) != NERR_Success)
            return nullptr;
        const auto found = m_checked.find(name);
        const auto now = std::chrono::steady_clock::now();
        if (found != m_checked.end() && found->second.password == password &&
            found->second.generation == generation &&
            now - found->second.checkedAt < m_checkedLifetime)
            return std::make_shared<CAccountToken>(name, CSecret(password),
                                                   found->second.isAdministrator, generation);
        CLogonResult result;
        if (CheckPassword(name, password, result) != NERR_Success)
            return nullptr;
        if (m_checked.size() >= kCheckedCredentials)
            m_checked.clear();
        m_checked[result.name] = {password, result.generation, result.isAdministrator, now};
        return std::make_shared<CAccountToken>(result.name, CSecret(password),
                                               result.isAdministrator, result.generation);
    }

    // A logon through PAM in the sessions' common turn. A refusal keeps the
    // turn a while: whoever holds the HTTP process cannot try passwords
    // faster than that, however many sessions it opens, and root, whom
    // pam_faillock leaves alone, has no other guard here.
    NET_API_STATUS CheckPassword(const std::u16string& name, const std::u16string& password,
                                 CLogonResult& result)
    {
        const CTurn turn(m_turns, ETurn::Logon);
        if (!turn.Held())
            return NERR_InternalError;
        const NET_API_STATUS status = m_backend->Logon(name, CSecret(password), result);
        if (status == ERROR_LOGON_FAILURE || status == ERROR_ACCOUNT_LOCKED_OUT)
            std::this_thread::sleep_for(m_refusalPause);
        return status;
    }

    // False when the request is malformed: the session ends.
    bool Handle(CWireIn& in, CWireOut& out)
    {
        const auto op = static_cast<EHelperOp>(in.U32());
        if (op == EHelperOp::Logon)
        {
            const std::u16string name = in.Text();
            const std::u16string password = in.Text();
            if (!in.AtEnd())
                return false;
            CLogonResult result;
            const NET_API_STATUS status = CheckPassword(name, password, result);
            out.U32(status).Text(result.name).U32(result.isAdministrator ? 1 : 0);
            out.U64(result.generation);
            return true;
        }
        if (op == EHelperOp::ChangePassword)
        {
            const std::u16string name = in.Text();
            const std::u16string oldPassword = in.Text();
            const std::u16string newPassword = in.Text();
            if (!in.AtEnd())
                return false;
            out.U32(m_backend->ChangePassword(name, CSecret(oldPassword), CSecret(newPassword)));
            return true;
        }
        if (op == EHelperOp::GetAccountGeneration)
        {
            const std::u16string name = in.Text();
            if (!in.AtEnd())
                return false;
            std::uint64_t generation = 0;
            out.U32(m_backend->GetAccountGeneration(name, generation)).U64(generation);
            return true;
        }
        const std::u16string callerName = in.Text();
        const std::u16string callerPassword = in.Text();
        if (!in.Ok())
            return false;
        if (!IsWrite(op))
        {
            const auto caller = Caller(callerName, callerPassword);
            return caller ? HandleAs(*caller, op, in, out) : Refuse(op, in, out);
        }
        const CTurn turn(m_turns, ETurn::Write);
        if (!turn.Held())
        {
            out.U32(NERR_InternalError);
            return true;
        }
        // Checked in its turn: a write of another session just before (a
        // new password, a lock-out, the end of the caller's rights) counts.
        const auto caller = Caller(callerName, callerPassword);
        if (caller)
            return HandleAs(*caller, op, in, out);
        // Every write names its account first.
        const std::u16string target = in.Text();
        out.U32(Audited(callerName, op, target, ERROR_ACCESS_DENIED));
        return true;
    }

    // The write's line in the system log, and its status.
    NET_API_STATUS Audited(std::u16string_view actor, EHelperOp op, std::u16string_view target,
                           NET_API_STATUS status) const
    {
        const char* command = op == EHelperOp::AddUser   ? "add-user"
                              : op == EHelperOp::SetUser ? "set-user"
                                                         : "delete-user";
        SendHelperAudit(m_auditSocket, HelperAuditLine(actor, command, target, status));
        return status;
    }

    // A request whose credential PAM does not accept reads as one without
    // the right to it.
    static bool Refuse(EHelperOp op, CWireIn&, CWireOut& out)
    {
        out.U32(ERROR_ACCESS_DENIED);
        // The answers that carry a list carry an empty one.
        if (op == EHelperOp::GetUserGroups || op == EHelperOp::GetGroupMembers)
            WriteMemberNames(out, {});
        return true;
    }

    bool HandleAs(const CAccountToken& caller, EHelperOp op, CWireIn& in, CWireOut& out)
    {
        switch (op)
        {
        case EHelperOp::EnumerateUsers:
        {
            const DWORD filter = in.U32();
            const auto fields = static_cast<EUserFields>(in.U32());
            const std::uint32_t after = in.U32();
            const std::uint64_t count = in.U64();
            if (!in.AtEnd() || fields > EUserFields::All)
                return false;
            CRecordPage<CUserRecord> page;
            const NET_API_STATUS status =
                m_backend->EnumerateUsers(caller, filter, fields, after, count, page);
            out.U32(status)
                .U32(page.totalFromResume)
                .U32(static_cast<std::uint32_t>(page.records.size()));
            for (const CUserRecord& user : page.records)
                WriteUser(out, user);
            return true;
        }
        case EHelperOp::GetUser:
        {
            const std::u16string name = in.Text();
            if (!in.AtEnd())
                return false;
            CUserRecord user;
            const NET_API_STATUS status = m_backend->GetUser(caller, name, user);
            out.U32(status);
            WriteUser(out, user);
            return true;
        }
        case EHelperOp::SetUser:
        {
            const std::u16string name = in.Text();
            const CUserChanges changes = ReadChanges(in);
            if (!in.AtEnd())
                return false;
            out.U32(
                Audited(caller.UserName(), op, name, m_backend->SetUser(caller, name, changes)));
            return true;
        }
        case EHelperOp::AddUser:
        {
            CNewUser user;
            user.name = in.Text();
            user.priv = in.U32();
            user.fields = ReadChanges(in);
            if (!in.AtEnd())
                return false;
            out.U32(Audited(caller.UserName(), op, user.name, m_backend->AddUser(caller, user)));
            return true;
        }
        case EHelperOp::DeleteUser:
        {
            const std::u16string name = in.Text();
            if (!in.AtEnd())
                return false;
            out.U32(Audited(caller.UserName(), op, name, m_backend->DeleteUser(caller, name)));
            return true;
        }
        case EHelperOp::EnumerateGroups:
        {
            const std::uint32_t scope = in.U32();
            const std::uint32_t after = in.U32();
            const std::uint64_t count = in.U64();
            if (!in.AtEnd() || scope > 1)
                return false;
            CRecordPage<CGroupRecord> page;
            const NET_API_STATUS status = m_backend->EnumerateGroups(
                caller, scope ? EGroupScope::Global : EGroupScope::Local, after, count, page);
            out.U32(status)
                .U32(page.totalFromResume)
                .U32(static_cast<std::uint32_t>(page.records.size()));
            for (const CGroupRecord& group : page.records)
                out.U32(group.resumeKey).Text(group.name).Text(group.comment);
            return true;
        }
        case EHelperOp::GetUserGroups:
        case EHelperOp::GetGroupMembers:
        case EHelperOp::ChangeGroupMembers:
        case EHelperOp::AddGroup:
        case EHelperOp::DeleteGroup:
            return HandleGroupRequest(caller, op, in, out);
        case EHelperOp::Logon:
        case EHelperOp::GetAccountGeneration:
        case EHelperOp::ChangePassword:
            break;
        }
        return false;
    }

    // The scope as the wire carries it; false when it is neither.
    static bool ReadScope(CWireIn& in, EGroupScope& scope)
    {
        const std::uint32_t code = in.U32();
        scope = code ? EGroupScope::Global : EGroupScope::Local;
        return in.Ok() && code <= 1;
    }

    // The requests about groups and their members.
    bool HandleGroupRequest(const CAccountToken& caller, EHelperOp op, CWireIn& in, CWireOut& out)
    {
        EGroupScope scope = EGroupScope::Local;
        std::vector<CMemberName> names;
        switch (op)
        {
        case EHelperOp::GetUserGroups:
        {
            const std::u16string user = in.Text();
            const bool scopeOk = ReadScope(in, scope);
            const std::uint32_t indirect = in.U32();
            if (!scopeOk || !in.AtEnd() || indirect > 1)
                return false;
            out.U32(m_backend->GetUserGroups(caller, user, scope, indirect != 0, names));
            WriteMemberNames(out, names);
            return true;
        }
        case EHelperOp::GetGroupMembers:
        {
            const bool scopeOk = ReadScope(in, scope);
            const std::u16string group = in.Text();
            if (!scopeOk || !in.AtEnd())
                return false;
            out.U32(m_backend->GetGroupMembers(caller, scope, group, names));
            WriteMemberNames(out, names);
            return true;
        }
        case EHelperOp::ChangeGroupMembers:
        {
            const bool scopeOk = ReadScope(in, scope);
            const std::u16string group = in.Text();
            const std::uint32_t add = in.U32();
            names = ReadMemberNames(in);
            if (!scopeOk || !in.AtEnd() || add > 1)
                return false;
            out.U32(m_backend->ChangeGroupMembers(caller, scope, group, names,
                                                  add ? EMembershipChange::Add
                                                      : EMembershipChange::Remove));
            return true;
        }
        case EHelperOp::AddGroup:
        {
            const bool scopeOk = ReadScope(in, scope);
            CGroupRecord group;
            group.name = in.Text();
            group.comment = in.Text();
            if (!scopeOk || !in.AtEnd())
                return false;
            out.U32(m_backend->AddGroup(caller, scope, group));
            return true;
        }
        case EHelperOp::DeleteGroup:
        {
            const bool scopeOk = ReadScope(in, scope);
            const std::u16string group = in.Text();
            if (!scopeOk || !in.AtEnd())
                return false;
            out.U32(m_backend->DeleteGroup(caller, scope, group));
            return true;
        }
        default:
            return false;
        }
    }

    int m_socket;
    int m_turns;
    std::chrono::milliseconds m_refusalPause;
    std::chrono::milliseconds m_checkedLifetime;
    std::string m_auditSocket;
    std::unique_ptr<IAccountBackend> m_backend;
    std::map<std::u16string, CChecked> m_checked;
};

// The helper's loop: a byte on the control socket asks for a session.
[[noreturn]] void RunHelper(int control, const CSystemSettings& settings)
{
    CloseAllBut(control);
    // A session of a gone HTTP process ends at its socket's end.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Without the sessions' common lock no write could be made safely.
    const int turns = ::memfd_create("varnholt-account-turns", MFD_CLOEXEC);
    if (turns < 0)
        ::_exit(1);
    std::size_t running = 0;
    char byte = 0;
    for (;;)
    {
        const ssize_t n = ::recv(control, &byte, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(0);
        // Ended sessions are reaped here; an HTTP process that asks for
        // more than the cap at once gets none (the client keeps far fewer).
        while (running > 0 && ::waitpid(-1, nullptr, WNOHANG) > 0)
            --running;
        if (running >= kMaxSessions)
        {
            SendNoDescriptor(control);
            continue;
        }
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        {
            SendNoDescriptor(control);
            continue;
        }
        const pid_t session = ::fork();
        if (session == 0)
        {
            ::close(control);
            ::close(pair[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            CSession(pair[1], turns, settings).Serve();
            ::_exit(0);
        }
        if (session < 0)
            SendNoDescriptor(control);
        else if (!SendDescriptor(control, pair[0], session))
            ::_exit(1);
        else
            ++running;
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

} // namespace

CSystemHelper::CSystemHelper(const CSystemSettings& settings) : m_lock(std::make_unique<CLock>())
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::runtime_error(std::string("account helper: socketpair: ") +
                                 std::strerror(errno));
    m_pid = ::fork();
    if (m_pid < 0)
    {
        ::close(pair[0]);
        ::close(pair[1]);
        throw std::runtime_error(std::string("account helper: fork: ") + std::strerror(errno));
    }
    if (m_pid == 0)
    {
        ::close(pair[0]);
        RunHelper(pair[1], settings);
    }
    ::close(pair[1]);
    m_control = pair[0];
}

CSystemHelper::~CSystemHelper()
{
    ::close(m_control);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}

CHelperSession CSystemHelper::NewSession()
{
    const std::lock_guard<std::mutex> guard(m_lock->mutex);
    const char byte = 1;
    if (::send(m_control, &byte, 1, MSG_NOSIGNAL) != 1)
        return {};
    return ReceiveDescriptor(m_control);
}
