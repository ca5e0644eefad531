#include "platform/system/SystemHelper.h"

#include "platform/netapi/CallerAddress.h"
#include "platform/netapi/Identity.h"
#include "platform/system/CheckedCredentials.h"
#include "platform/system/HelperAudit.h"
#include "platform/system/HelperWire.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// How many credentials a session keeps as checked.
constexpr std::size_t kCheckedCredentials = 8;

void CloseAllBut(int keep)
{
    if (keep > 3)
        ::close_range(3, static_cast<unsigned>(keep - 1), 0);
    ::close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
}

// One message of the control socket: a byte and room for one descriptor.
struct CRequestMessage
{
    char byte = 1;
    iovec data{&byte, sizeof byte};
    alignas(cmsghdr) char buffer[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};

    CRequestMessage()
    {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = buffer;
        message.msg_controllen = sizeof buffer;
    }
    CRequestMessage(const CRequestMessage&) = delete;
    CRequestMessage& operator=(const CRequestMessage&) = delete;
};

// A request for a session: one byte and the socket the session is to serve,
// as one message of the control socket, so that any number of processes
// holding the control socket's other end may ask at once.
bool SendSessionRequest(int control, int sessionSocket)
{
    CRequestMessage request;
    cmsghdr* header = CMSG_FIRSTHDR(&request.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &sessionSocket, sizeof sessionSocket);
    ssize_t sent;
    do
        sent = ::sendmsg(control, &request.message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof request.byte);
}

// What ReceiveSessionRequest answers instead of a socket.
constexpr int kNoSocket = -1; // a message without one, or with anything but a local stream socket
constexpr int kAllGone = -2;  // every process that could ask has gone
constexpr int kBroken = -3;   // the control socket failed

// The descriptors a received message carries, all of them: a header may
// carry more than one, and a message may carry more than one header.
std::vector<int> ReceivedDescriptors(msghdr& message)
{
    std::vector<int> fds;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
    {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
            header->cmsg_len < CMSG_LEN(0))
            continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i)
        {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            fds.push_back(fd);
        }
    }
    return fds;
}

// Whether no request can come any more: the control socket's other end is
// closed in every process (or shut for writing, which any of them can do).
// A read of no bytes is that, or an empty message that any of them may send.
bool AllGone(int control)
{
    pollfd state{control, POLLIN | POLLRDHUP, 0};
    return ::poll(&state, 1, 0) == 1 && (state.revents & (POLLHUP | POLLRDHUP)) != 0;
}

bool IsLocalStreamSocket(int fd)
{
    int type = 0;
    int domain = 0;
    socklen_t size = sizeof type;
    socklen_t domainSize = sizeof domain;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
           ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &domainSize) == 0 &&
           type == SOCK_STREAM && domain == AF_UNIX;
}

// The socket of the next request, which this process then owns. Every
// other descriptor a message brings is closed: a process holding the
// control socket's other end may send any number, of any kind.
int ReceiveSessionRequest(int control)
{
    CRequestMessage request;
    ssize_t received;
    do
        received = ::recvmsg(control, &request.message, MSG_CMSG_CLOEXEC);
    while (received < 0 && errno == EINTR);
    if (received < 0)
        return kBroken;
    const std::vector<int> fds = ReceivedDescriptors(request.message);
    const bool one = fds.size() == 1 && (request.message.msg_flags & MSG_CTRUNC) == 0 &&
                     received > 0 && IsLocalStreamSocket(fds.front());
    if (one)
        return fds.front();
    for (const int fd : fds)
        ::close(fd);
    return received == 0 && fds.empty() && AllGone(control) ? kAllGone : kNoSocket;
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
          m_auditSocket(settings.auditSocket), m_backend(MakeSystemBackend(settings)),
          m_checked(kCheckedCredentials, settings.checkedLifetime)
    {
    }

    void Serve()
    {
        // The first frame says who serves: the session and its helper.
        CWireOut hello;
        hello.U32(static_cast<std::uint32_t>(::getpid()))
            .U32(static_cast<std::uint32_t>(::getppid()));
        if (!SendHelperFrame(m_socket, hello.Bytes()))
            return;
        std::string request;
        while (ReceiveHelperFrame(m_socket, request, kMaxHelperRequest))
        {
            CWireIn in(request);
            CWireOut out;
            const bool handled = Handle(in, out);
            // The request held the passwords it carried.
            explicit_bzero(request.data(), request.size());
            if (!handled || !SendHelperFrame(m_socket, out.Bytes()))
                return;
        }
    }

private:
    // The caller's token, once PAM accepted its name and password (again,
    // when the account changed since, or the check is older than its
    // lifetime: PAM's rules also see what no account line shows, such as
    // the day an account expires); null otherwise.
    std::shared_ptr<const CAccountToken> Caller(const std::u16string& name, const CSecret& password)
    {
        std::uint64_t generation = 0;
        if (m_backend->GetAccountGeneration(name, generation) != NERR_Success)
            return nullptr;
        const auto now = CCheckedCredentials::Clock::now();
        if (const auto checked = m_checked.Find(name, password.View(), generation, now))
            return std::make_shared<CAccountToken>(name, password, checked->isAdministrator,
                                                   generation);
        CLogonResult result;
        if (CheckPassword(name, password, result) != NERR_Success)
            return nullptr;
        m_checked.Remember(result.name, password.View(),
                           {result.generation, result.isAdministrator}, now);
        return std::make_shared<CAccountToken>(result.name, password, result.isAdministrator,
                                               result.generation);
    }

    // A logon through PAM in the sessions' common turn. A refusal keeps the
    // turn a while: whoever holds the HTTP process cannot try passwords
    // faster than that, however many sessions it opens, and root, whom
    // pam_faillock leaves alone, has no other guard here.
    NET_API_STATUS CheckPassword(const std::u16string& name, const CSecret& password,
                                 CLogonResult& result)
    {
        const CTurn turn(m_turns, ETurn::Logon);
        if (!turn.Held())
            return NERR_InternalError;
        const NET_API_STATUS status = m_backend->Logon(name, password, result);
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
            const CSecret password = in.Secret();
            std::string address;
            if (!ReadCallerAddress(in, address) || !in.AtEnd())
                return false;
            const CCallerAddressScope origin(address);
            CLogonResult result;
            const NET_API_STATUS status = CheckPassword(name, password, result);
            out.U32(status).Text(result.name).U32(result.isAdministrator ? 1 : 0);
            out.U64(result.generation);
            return true;
        }
        if (op == EHelperOp::ChangePassword)
        {
            const std::u16string name = in.Text();
            const CSecret oldPassword = in.Secret();
            const CSecret newPassword = in.Secret();
            std::string address;
            if (!ReadCallerAddress(in, address) || !in.AtEnd())
                return false;
            const CCallerAddressScope origin(address);
            out.U32(m_backend->ChangePassword(name, oldPassword, newPassword));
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
        const CSecret callerPassword = in.Secret();
        std::string address;
        if (!ReadCallerAddress(in, address))
            return false;
        const CCallerAddressScope origin(address);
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

    // The client's address as the HTTP process saw it: none, or a numeric
    // IPv4 or IPv6 address; anything else is a malformed request (it would
    // reach PAM's modules and the logs).
    static bool ReadCallerAddress(CWireIn& in, std::string& address)
    {
        const std::u16string text = in.Text();
        if (!in.Ok() || text.size() >= 64)
            return false;
        address.clear();
        for (const char16_t unit : text)
        {
            if (unit >= 0x80)
                return false;
            address.push_back(static_cast<char>(unit));
        }
        return address.empty() || IsNumericAddress(address);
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
    std::string m_auditSocket;
    std::unique_ptr<IAccountBackend> m_backend;
    CCheckedCredentials m_checked;
};

// The helper's loop: each message on the control socket brings the socket
// a new session is to serve.
[[noreturn]] void RunHelper(int control, int turns, const CSystemSettings& settings)
{
    // The supervisor's end: a helper without it would serve on unguarded.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::prctl(PR_SET_NAME, kHelperName);
    std::size_t running = 0;
    for (;;)
    {
        const int sessionSocket = ReceiveSessionRequest(control);
        if (sessionSocket == kAllGone)
            ::_exit(0);
        if (sessionSocket == kBroken)
            ::_exit(1);
        if (sessionSocket == kNoSocket)
            continue;
        // Ended sessions are reaped here; an HTTP process that asks for
        // more than the cap at once gets none (the client keeps far fewer):
        // the socket closes unanswered.
        while (running > 0 && ::waitpid(-1, nullptr, WNOHANG) > 0)
            --running;
        const pid_t session = running < kMaxHelperSessions ? ::fork() : -1;
        if (session == 0)
        {
            ::close(control);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::prctl(PR_SET_NAME, kSessionName);
            CSession(sessionSocket, turns, settings).Serve();
            ::_exit(0);
        }
        if (session > 0)
            ++running;
        ::close(sessionSocket);
    }
}

// A helper that ends on its own faster than this is started again only after
// this long, so that one that cannot run does not spin.
constexpr auto kRestartPause = std::chrono::milliseconds(200);

// The supervisor: a root process that does nothing but start the helper and
// start it again when it dies by anything but the end of every process that
// could ask it for sessions. It holds the helper's end of the control
// socket, so requests sent meanwhile wait for the next helper, and the turns
// of the sessions, so that sessions of an old and a new helper still take
// turns. Orphaned sessions and their tools come to it (a subreaper) and are
// reaped.
[[noreturn]] void RunSupervisor(int control, const CSystemSettings& settings)
{
    CloseAllBut(control);
    ::prctl(PR_SET_NAME, kSupervisorName);
    // The forking server's own handlers (Apache's parent sets some) must
    // not run here, and nothing it blocked stays blocked.
    for (int signal = 1; signal < NSIG; ++signal)
        ::signal(signal, SIG_DFL);
    // A peer that has gone is an error of the write, never the end of root's
    // processes (the tools start with every signal as the system sets it).
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Without the sessions' common lock no write could be made safely.
    const int turns = ::memfd_create("varnholt-account-turns", MFD_CLOEXEC);
    if (turns < 0)
        ::_exit(1);
    std::chrono::steady_clock::time_point lastStart{};
    for (;;)
    {
        const auto sinceLast = std::chrono::steady_clock::now() - lastStart;
        if (sinceLast < kRestartPause)
            std::this_thread::sleep_for(kRestartPause - sinceLast);
        lastStart = std::chrono::steady_clock::now();
        const pid_t helper = ::fork();
        if (helper == 0)
            RunHelper(control, turns, settings);
        if (helper < 0)
            continue;
        int status = 0;
        pid_t ended;
        // Reaps whatever comes to it until the helper itself ends.
        while ((ended = ::waitpid(-1, &status, 0)) != helper)
        {
            if (ended < 0 && errno != EINTR)
                ::_exit(1);
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            break;
    }
    // The helper's sessions end with it; their last tools may still run.
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR)
    {
    }
    ::_exit(0);
}

} // namespace

CSystemHelper::CSystemHelper(const CSystemSettings& settings, EHelperEnd end)
    : m_waitAtEnd(end == EHelperEnd::Wait), m_owner(::getpid())
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::runtime_error(std::string("account helper: socketpair: ") +
                                 std::strerror(errno));
    m_supervisor = ::fork();
    if (m_supervisor < 0)
    {
        ::close(pair[0]);
        ::close(pair[1]);
        throw std::runtime_error(std::string("account helper: fork: ") + std::strerror(errno));
    }
    if (m_supervisor == 0)
    {
        ::close(pair[0]);
        RunSupervisor(pair[1], settings);
    }
    ::close(pair[1]);
    m_control = pair[0];
}

CSystemHelper::~CSystemHelper()
{
    ::close(m_control);
    // Only the process that started it can reap it.
    if (!m_waitAtEnd || ::getpid() != m_owner)
        return;
    while (::waitpid(m_supervisor, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}

CHelperSession CSystemHelper::NewSession()
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return {};
    const bool sent = SendSessionRequest(m_control, pair[1]);
    ::close(pair[1]);
    std::string hello;
    if (!sent || !ReceiveHelperFrame(pair[0], hello, 64))
    {
        ::close(pair[0]);
        return {};
    }
    CWireIn in(hello);
    const auto session = static_cast<pid_t>(in.U32());
    const auto helper = static_cast<pid_t>(in.U32());
    if (!in.AtEnd())
    {
        ::close(pair[0]);
        return {};
    }
    m_helper.store(helper);
    return {pair[0], session, helper};
}
