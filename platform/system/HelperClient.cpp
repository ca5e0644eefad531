/*
 * Implements the account backend by sending operations as framed requests to a helper process and
 * decoding the answers. An operation builds its request with As or Anonymous, and Exchange sends
 * it through CallIn on the session that belongs to the key. SessionFor finds that session or asks
 * CSystemHelper for a new one, dropping the least recently used at the limit. CSessionLink lets
 * one request at a time onto a socket, while m_lock guards the table; m_lock may be held when a
 * link's own lock is taken, not the other way round.
 */
#include "platform/system/HelperClient.h"

#include "platform/netapi/CallerAddress.h"
#include "platform/netapi/Identity.h"
#include "platform/system/HelperWire.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Owns one session's socket. Threads with the same key share the link, so one dropped from the
// table stays open until the last call using it returns.
class CSessionLink
{
public:
    explicit CSessionLink(CHelperSession session)
        : m_fd(session.fd), m_pid(session.pid), m_helper(session.helper)
    {
    }
    ~CSessionLink()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CSessionLink(const CSessionLink&) = delete;
    CSessionLink& operator=(const CSessionLink&) = delete;

    // One request and its answer; false when the session has gone, which
    // it stays from then on.
    bool Call(const std::string& request, std::string& answer)
    {
        // Held from sending to receiving, so that a thread gets the answer to its own request.
        // After any failure the link stays broken: an answer still on its way would otherwise be
        // taken for the reply to the next request.
        const std::lock_guard<std::mutex> guard(m_turn);
        if (m_broken || !SendHelperFrame(m_fd, request) || !ReceiveHelperFrame(m_fd, answer))
        {
            m_broken = true;
            return false;
        }
        return true;
    }
    bool IsBroken()
    {
        const std::lock_guard<std::mutex> guard(m_turn);
        return m_broken;
    }
    pid_t Pid() const { return m_pid; }
    pid_t HelperPid() const { return m_helper; }

private:
    int m_fd;
    pid_t m_pid;
    // The helper the session came from, so that CallIn can drop the other sessions of a dead one.
    pid_t m_helper;
    std::mutex m_turn;
    bool m_broken = false;
};

// The order in which fields are written and read here is the format shared with the helper, so a
// change on this side needs the same change there.
class CHelperClientBackend : public IAccountBackend
{
public:
    // At least one session must be allowed: with a limit of 0, SessionFor would look for the
    // oldest entry of an empty table and erase its end.
    CHelperClientBackend(std::shared_ptr<CSystemHelper> helper, std::size_t keptSessions)
        : m_helper(std::move(helper)), m_keptSessions(std::max<std::size_t>(keptSessions, 1)),
          m_salt(std::random_device{}())
    {
    }

    NET_API_STATUS EnumerateUsers(const CAccountToken& caller, DWORD filter, EUserFields fields,
                                  std::uint32_t afterKey, std::size_t maxCount,
                                  CRecordPage<CUserRecord>& page) override
    {
        CWireOut out = As(caller, EHelperOp::EnumerateUsers);
        out.U32(filter).U32(static_cast<std::uint32_t>(fields)).U32(afterKey).U64(maxCount);
        return Exchange(KeyOf(caller), out,
                        [&](CWireIn& in)
                        {
                            page.totalFromResume = in.U32();
                            const std::uint32_t count = in.U32();
                            // Checking Ok() ends the loop at the first failed read, whatever count
                            // the answer gave. Records read so far stay in the page although the
                            // call fails.
                            for (std::uint32_t i = 0; i < count && in.Ok(); ++i)
                                page.records.push_back(ReadUser(in));
                        });
    }

    NET_API_STATUS GetUser(const CAccountToken& caller, std::u16string_view name,
                           CUserRecord& user) override
    {
        CWireOut out = As(caller, EHelperOp::GetUser);
        out.Text(name);
        return Exchange(KeyOf(caller), out, [&](CWireIn& in) { user = ReadUser(in); });
    }

    NET_API_STATUS SetUser(const CAccountToken& caller, std::u16string_view name,
                           const CUserChanges& changes) override
    {
        CWireOut out = As(caller, EHelperOp::SetUser);
        out.Text(name);
        WriteChanges(out, changes);
        return StatusOf(caller, out);
    }

    NET_API_STATUS AddUser(const CAccountToken& caller, const CNewUser& user) override
    {
        CWireOut out = As(caller, EHelperOp::AddUser);
        out.Text(user.name).U32(user.priv);
        WriteChanges(out, user.fields);
        return StatusOf(caller, out);
    }

    NET_API_STATUS DeleteUser(const CAccountToken& caller, std::u16string_view name) override
    {
        CWireOut out = As(caller, EHelperOp::DeleteUser);
        out.Text(name);
        return StatusOf(caller, out);
    }

    NET_API_STATUS EnumerateGroups(const CAccountToken& caller, EGroupScope scope,
                                   std::uint32_t afterKey, std::size_t maxCount,
                                   CRecordPage<CGroupRecord>& page) override
    {
        CWireOut out = As(caller, EHelperOp::EnumerateGroups);
        out.U32(ScopeCode(scope)).U32(afterKey).U64(maxCount);
        return Exchange(KeyOf(caller), out,
                        [&](CWireIn& in)
                        {
                            page.totalFromResume = in.U32();
                            const std::uint32_t count = in.U32();
                            for (std::uint32_t i = 0; i < count && in.Ok(); ++i)
                            {
                                CGroupRecord group;
                                group.resumeKey = in.U32();
                                group.name = in.Text();
                                group.comment = in.Text();
                                page.records.push_back(std::move(group));
                            }
                        });
    }

    // The name and password are the request's own fields, not a caller's credential, because
    // nobody is logged on yet. An error code alone leaves result untouched.
    NET_API_STATUS Logon(std::u16string_view name, const CSecret& password,
                         CLogonResult& result) override
    {
        CWireOut out = Anonymous(EHelperOp::Logon);
        out.Text(name).Text(password.View());
        WriteCallerAddress(out);
        return Exchange(kNoCaller, out,
                        [&](CWireIn& in)
                        {
                            result.name = in.Text();
                            result.isAdministrator = in.U32() != 0;
                            result.generation = in.U64();
                        });
    }

    // Needs no logged-on caller: the helper checks the old password itself.
    NET_API_STATUS ChangePassword(std::u16string_view name, const CSecret& oldPassword,
                                  const CSecret& newPassword) override
    {
        CWireOut out = Anonymous(EHelperOp::ChangePassword);
        out.Text(name).Text(oldPassword.View()).Text(newPassword.View());
        WriteCallerAddress(out);
        return Exchange(kNoCaller, out, [](CWireIn&) {});
    }

    // The call brings no caller whose credential could be sent on, so it is refused without asking
    // the helper.
    NET_API_STATUS SetPasswordByName(std::u16string_view, const CSecret&) override
    {
        return ERROR_ACCESS_DENIED;
    }

    NET_API_STATUS GetAccountGeneration(std::u16string_view name,
                                        std::uint64_t& generation) override
    {
        CWireOut out = Anonymous(EHelperOp::GetAccountGeneration);
        out.Text(name);
        return Exchange(kNoCaller, out, [&](CWireIn& in) { generation = in.U64(); });
    }

    NET_API_STATUS GetUserGroups(const CAccountToken& caller, std::u16string_view user,
                                 EGroupScope scope, bool includeIndirect,
                                 std::vector<CMemberName>& groups) override
    {
        CWireOut out = As(caller, EHelperOp::GetUserGroups);
        // The user goes before the scope here, while GetGroupMembers puts the scope before the
        // group.
        out.Text(user).U32(ScopeCode(scope)).U32(includeIndirect ? 1 : 0);
        return NamesOf(caller, out, groups);
    }

    NET_API_STATUS GetGroupMembers(const CAccountToken& caller, EGroupScope scope,
                                   std::u16string_view group,
                                   std::vector<CMemberName>& members) override
    {
        CWireOut out = As(caller, EHelperOp::GetGroupMembers);
        out.U32(ScopeCode(scope)).Text(group);
        return NamesOf(caller, out, members);
    }

    NET_API_STATUS ChangeGroupMembers(const CAccountToken& caller, EGroupScope scope,
                                      std::u16string_view group,
                                      const std::vector<CMemberName>& members,
                                      EMembershipChange change) override
    {
        CWireOut out = As(caller, EHelperOp::ChangeGroupMembers);
        out.U32(ScopeCode(scope)).Text(group).U32(change == EMembershipChange::Add ? 1 : 0);
        WriteMemberNames(out, members);
        return StatusOf(caller, out);
    }

    NET_API_STATUS AddGroup(const CAccountToken& caller, EGroupScope scope,
                            const CGroupRecord& group) override
    {
        CWireOut out = As(caller, EHelperOp::AddGroup);
        out.U32(ScopeCode(scope)).Text(group.name).Text(group.comment);
        return StatusOf(caller, out);
    }

    NET_API_STATUS DeleteGroup(const CAccountToken& caller, EGroupScope scope,
                               std::u16string_view group) override
    {
        CWireOut out = As(caller, EHelperOp::DeleteGroup);
        out.U32(ScopeCode(scope)).Text(group);
        return StatusOf(caller, out);
    }

    // The helper's own pid comes first, then one for each session in the table, which may include
    // a broken one not yet removed.
    std::vector<pid_t> Pids()
    {
        std::vector<pid_t> pids = {m_helper->Pid()};
        const std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& [key, session] : m_sessions)
            pids.push_back(session.link->Pid());
        return pids;
    }

private:
    struct CSlot
    {
        std::shared_ptr<CSessionLink> link;
        // The value of m_clock at the last use: a count of uses, not a time, so no two slots share
        // one.
        std::uint64_t lastUse = 0;
    };

    // The head of a request made for a caller; the operation's own fields follow it. The
    // credential goes along each time, even on a session that is already open.
    static CWireOut As(const CAccountToken& caller, EHelperOp op)
    {
        CWireOut out;
        out.U32(static_cast<std::uint32_t>(op)).Text(caller.UserName());
        out.Text(caller.Password().View());
        WriteCallerAddress(out);
        return out;
    }

    // Every request whose password the helper may check says which client
    // sent it, for PAM.
    static void WriteCallerAddress(CWireOut& out)
    {
        // Each byte becomes one 16-bit unit without UTF-8 decoding, which is enough for an address
        // written in ASCII.
        const std::string& address = CurrentCallerAddress();
        out.Text(std::u16string(address.begin(), address.end()));
    }

    // The requests that need no logged-on caller share a session.
    static constexpr const char* kNoCaller = "";

    static CWireOut Anonymous(EHelperOp op)
    {
        CWireOut out;
        out.U32(static_cast<std::uint32_t>(op));
        return out;
    }

    // Global is 1 here, while the samba worker's protocol uses 1 for local, so the two codes must
    // not be mixed.
    static std::uint32_t ScopeCode(EGroupScope scope)
    {
        return scope == EGroupScope::Global ? 1 : 0;
    }

    // A call whose answer is a code and a list of names.
    NET_API_STATUS NamesOf(const CAccountToken& caller, const CWireOut& out,
                           std::vector<CMemberName>& names)
    {
        return Exchange(KeyOf(caller), out, [&](CWireIn& in) { names = ReadMemberNames(in); });
    }

    NET_API_STATUS StatusOf(const CAccountToken& caller, const CWireOut& out)
    {
        return Exchange(KeyOf(caller), out, [](CWireIn&) {});
    }

    // One request on the session of the key and its answer: the status,
    // then what read takes. A request the helper refused before any work
    // (a credential PAM did not accept) is answered with the status alone.
    // A session that is gone, or an answer that is not whole, is
    // NERR_InternalError.
    template <typename Read>
    NET_API_STATUS Exchange(const std::string& key, const CWireOut& out, Read read)
    {
        std::string answer;
        if (!CallIn(key, out, answer))
            return NERR_InternalError;
        CWireIn in(answer);
        const NET_API_STATUS status = in.U32();
        // An error code with nothing after it ends here, before read can touch the caller's
        // output. An error followed by fields goes on to read, so data can still come with a
        // status other than success.
        if (in.AtEnd() && status != NERR_Success)
            return status;
        read(in);
        // Missing fields and left-over bytes both count as failure, though read may already have
        // filled part of the output.
        return in.AtEnd() ? status : NERR_InternalError;
    }

    // The key of a credential's session: the name and a hash of the
    // password under this process's own salt (the helper checks the
    // credential itself, so two credentials sharing a key only share turns).
    std::string KeyOf(const CAccountToken& caller) const
    {
        std::uint64_t hash = 1469598103934665603ull ^ m_salt;
        for (char16_t unit : caller.Password().View())
            hash = (hash ^ static_cast<std::uint64_t>(unit)) * 1099511628211ull;
        const std::u16string& name = caller.UserName();
        // The name goes in as raw UTF-16 bytes with an explicit length, as these can hold zero
        // bytes: ann takes 6, then come a zero byte and the hash in decimal.
        return std::string(reinterpret_cast<const char*>(name.data()),
                           name.size() * sizeof(char16_t)) +
               '\0' + std::to_string(hash);
    }

    bool CallIn(const std::string& key, const CWireOut& out, std::string& answer)
    {
        const std::shared_ptr<CSessionLink> link = SessionFor(key);
        if (link && link->Call(out.Bytes(), answer))
            return true;
        // This call fails; the next one starts a new session.
        const std::lock_guard<std::mutex> guard(m_lock);
        // Another thread may have put a new session under the key in the meantime; comparing the
        // links leaves that one alone. A null link, from a session that could not be started,
        // matches no entry.
        const auto found = m_sessions.find(key);
        if (found != m_sessions.end() && found->second.link == link)
            m_sessions.erase(found);
        // A dead helper took all its sessions with it: the next call of
        // any credential goes to the helper its supervisor starts anew.
        if (link && HasEnded(link->HelperPid()))
            std::erase_if(m_sessions, [&](const auto& entry)
                          { return entry.second.link->HelperPid() == link->HelperPid(); });
        // The request is not sent again: the helper may have carried out a write before the
        // session broke, and a retry would repeat it.
        return false;
    }

    // Gone, or dead and not yet reaped by its supervisor (this process may
    // not signal it, but it may read its state). Where /proc hides other
    // users' processes it reads as gone, which only costs new sessions.
    static bool HasEnded(pid_t helper)
    {
        if (helper <= 0)
            return false;
        std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            return true;
        // The command name stands in parentheses and may itself contain a closing one, so the last
        // is sought. In "4242 (helper) Z 1" the state after it is Z, a zombie, and the helper
        // counts as ended; with S it would not.
        const auto close = text.rfind(')');
        return close != std::string::npos && text.compare(close, 4, ") Z ") == 0;
    }

    std::shared_ptr<CSessionLink> SessionFor(const std::string& key)
    {
        {
            // This lock ends with the block, so that NewSession runs without it and other callers
            // can use the table while a session starts.
            const std::lock_guard<std::mutex> guard(m_lock);
            const auto found = m_sessions.find(key);
            if (found != m_sessions.end() && !found->second.link->IsBroken())
            {
                found->second.lastUse = ++m_clock;
                return found->second.link;
            }
        }
        const CHelperSession session = m_helper->NewSession();
        if (session.fd < 0)
            return nullptr;
        auto link = std::make_shared<CSessionLink>(session);
        const std::lock_guard<std::mutex> guard(m_lock);
        // The smallest lastUse goes: of slots last used at 5, 9 and 7, the one at 5 is erased. Its
        // socket closes at once unless a call still holds the link.
        if (m_sessions.size() >= m_keptSessions)
        {
            auto oldest = m_sessions.begin();
            for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
            {
                if (it->second.lastUse < oldest->second.lastUse)
                    oldest = it;
            }
            m_sessions.erase(oldest);
        }
        // Two threads that both missed the key each open a session; the one stored later replaces
        // the other, whose socket closes once its own call is over.
        m_sessions[key] = {link, ++m_clock};
        return link;
    }

    std::shared_ptr<CSystemHelper> m_helper;
    const std::size_t m_keptSessions;
    const std::uint64_t m_salt;
    // Guards m_sessions and m_clock; the other members do not change after construction.
    std::mutex m_lock;
    std::map<std::string, CSlot> m_sessions;
    std::uint64_t m_clock = 0;
};

} // namespace

std::unique_ptr<IAccountBackend> MakeHelperClientBackend(std::shared_ptr<CSystemHelper> helper,
                                                         std::size_t keptSessions)
{
    return std::make_unique<CHelperClientBackend>(std::move(helper), keptSessions);
}

// A backend of another kind fails the cast and yields an empty list instead of an error.
std::vector<pid_t> HelperSessionPids(IAccountBackend& backend)
{
    auto* client = dynamic_cast<CHelperClientBackend*>(&backend);
    return client ? client->Pids() : std::vector<pid_t>{};
}
