/*
 * Stands in front of another account backend and decides per call whether to answer itself. The
 * calls that have an EAccountCall kind first go through Scripted, which counts them, notes the
 * account name and returns the chosen code if one is due. Without such a code the call goes to the
 * inner backend, or gets a plain default answer when there is none. One mutex guards the counters,
 * answers and last name; it is released before the inner backend is called.
 */
#include "tests/support/ScriptedBackend.h"

CScriptedBackend::CScriptedBackend(std::shared_ptr<IAccountBackend> inner)
    : m_inner(std::move(inner))
{
}

void CScriptedBackend::Answer(EAccountCall call, NET_API_STATUS code)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers[static_cast<std::size_t>(call)] = code;
    // Clears what an earlier AnswerAfter left over, so the code applies from the very next call.
    m_passFirst[static_cast<std::size_t>(call)] = 0;
}

void CScriptedBackend::AnswerAfter(EAccountCall call, std::size_t passFirst, NET_API_STATUS code)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers[static_cast<std::size_t>(call)] = code;
    // With passFirst 2 the next two calls go through and the third and later ones get the code.
    // Calls made earlier do not count towards it.
    m_passFirst[static_cast<std::size_t>(call)] = passFirst;
}

std::size_t CScriptedBackend::Calls(EAccountCall call) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls[static_cast<std::size_t>(call)];
}

std::u16string CScriptedBackend::LastName() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lastName;
}

// The enumerator is the index into all three arrays, so a new call kind needs kAccountCallKinds
// raised with it. Calls are counted whether they are answered here or passed on.
std::optional<NET_API_STATUS> CScriptedBackend::Scripted(EAccountCall call,
                                                         std::u16string_view name)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_calls[static_cast<std::size_t>(call)];
    // Enumerations pass no name and so leave the last one standing.
    if (!name.empty())
        m_lastName = name;
    std::size_t& passFirst = m_passFirst[static_cast<std::size_t>(call)];
    if (passFirst > 0)
    {
        // Uses up one pass; the answer already stored stays hidden until the count reaches 0.
        --passFirst;
        return std::nullopt;
    }
    return m_answers[static_cast<std::size_t>(call)];
}

NET_API_STATUS CScriptedBackend::EnumerateUsers(const CAccountToken& caller, DWORD filter,
                                                EUserFields fields, std::uint32_t afterKey,
                                                std::size_t maxCount,
                                                CRecordPage<CUserRecord>& page)
{
    // The condition tests whether there is a code, not its value: a scripted NERR_Success is also
    // returned at once, without reaching the inner backend.
    if (const auto code = Scripted(EAccountCall::EnumerateUsers))
        return *code;
    if (m_inner)
        return m_inner->EnumerateUsers(caller, filter, fields, afterKey, maxCount, page);
    // The page is left as the caller passed it in.
    return NERR_Success;
}

NET_API_STATUS CScriptedBackend::GetUser(const CAccountToken& caller, std::u16string_view name,
                                         CUserRecord& user)
{
    if (const auto code = Scripted(EAccountCall::GetUser, name))
        return *code;
    if (m_inner)
        return m_inner->GetUser(caller, name, user);
    // Only the name is filled in; the other fields keep what the caller's record held.
    user.name = name;
    return NERR_Success;
}

NET_API_STATUS CScriptedBackend::SetUser(const CAccountToken& caller, std::u16string_view name,
                                         const CUserChanges& changes)
{
    if (const auto code = Scripted(EAccountCall::SetUser, name))
        return *code;
    return m_inner ? m_inner->SetUser(caller, name, changes) : NERR_Success;
}

NET_API_STATUS CScriptedBackend::AddUser(const CAccountToken& caller, const CNewUser& user)
{
    if (const auto code = Scripted(EAccountCall::AddUser, user.name))
        return *code;
    return m_inner ? m_inner->AddUser(caller, user) : NERR_Success;
}

NET_API_STATUS CScriptedBackend::DeleteUser(const CAccountToken& caller, std::u16string_view name)
{
    if (const auto code = Scripted(EAccountCall::DeleteUser, name))
        return *code;
    return m_inner ? m_inner->DeleteUser(caller, name) : NERR_Success;
}

NET_API_STATUS CScriptedBackend::EnumerateGroups(const CAccountToken& caller, EGroupScope scope,
                                                 std::uint32_t afterKey, std::size_t maxCount,
                                                 CRecordPage<CGroupRecord>& page)
{
    if (const auto code = Scripted(EAccountCall::EnumerateGroups))
        return *code;
    if (m_inner)
        return m_inner->EnumerateGroups(caller, scope, afterKey, maxCount, page);
    return NERR_Success;
}

NET_API_STATUS CScriptedBackend::Logon(std::u16string_view name, const CSecret& password,
                                       CLogonResult& result)
{
    // This call and the two below have no EAccountCall kind, so they are neither counted nor
    // scripted. Without an inner backend they report a failure instead of success, as no account
    // exists that could log on.
    return m_inner ? m_inner->Logon(name, password, result) : ERROR_LOGON_FAILURE;
}

NET_API_STATUS CScriptedBackend::SetPasswordByName(std::u16string_view name,
                                                   const CSecret& password)
{
    return m_inner ? m_inner->SetPasswordByName(name, password) : NERR_UserNotFound;
}

NET_API_STATUS CScriptedBackend::GetAccountGeneration(std::u16string_view name,
                                                      std::uint64_t& generation)
{
    return m_inner ? m_inner->GetAccountGeneration(name, generation) : NERR_UserNotFound;
}
