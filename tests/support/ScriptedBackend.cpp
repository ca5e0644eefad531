#include "tests/support/ScriptedBackend.h"

void CBackendScript::Answer(EBackendCall call, NET_API_STATUS code, int passFirst)
{
    std::lock_guard<std::mutex> guard(lock);
    answers[call] = SAnswer{code, passFirst};
}

void CBackendScript::Clear(EBackendCall call)
{
    std::lock_guard<std::mutex> guard(lock);
    answers.erase(call);
}

bool CBackendScript::Scripted(EBackendCall call, NET_API_STATUS& code)
{
    std::lock_guard<std::mutex> guard(lock);
    ++calls[call];
    const auto found = answers.find(call);
    if (found == answers.end())
        return false;
    if (found->second.PassFirst > 0)
    {
        --found->second.PassFirst;
        return false;
    }
    code = found->second.Code;
    return true;
}

int CBackendScript::Calls(EBackendCall call)
{
    std::lock_guard<std::mutex> guard(lock);
    return calls[call];
}

CScriptedBackend::CScriptedBackend(std::unique_ptr<AccountBackend> inner,
                                   std::shared_ptr<CBackendScript> script)
    : inner(std::move(inner)), script(std::move(script))
{
}

template <class Call> NET_API_STATUS CScriptedBackend::Pass(EBackendCall kind, Call call)
{
    NET_API_STATUS code = NERR_Success;
    if (script->Scripted(kind, code))
        return code;
    return call();
}

NET_API_STATUS CScriptedBackend::EnumerateUsers(const CAccountToken& caller, DWORD filter,
                                                EUserFields fields, std::uint32_t afterKey,
                                                std::size_t maxCount, SPage<SUserRecord>& page)
{
    return Pass(
        EBackendCall::EnumerateUsers,
        [&] { return inner->EnumerateUsers(caller, filter, fields, afterKey, maxCount, page); });
}

NET_API_STATUS CScriptedBackend::GetUser(const CAccountToken& caller, std::u16string_view name,
                                         SUserRecord& user)
{
    return Pass(EBackendCall::GetUser, [&] { return inner->GetUser(caller, name, user); });
}

NET_API_STATUS CScriptedBackend::SetUser(const CAccountToken& caller, std::u16string_view name,
                                         const SUserChanges& changes)
{
    return Pass(EBackendCall::SetUser, [&] { return inner->SetUser(caller, name, changes); });
}

NET_API_STATUS CScriptedBackend::AddUser(const CAccountToken& caller, const SNewUser& user)
{
    return Pass(EBackendCall::AddUser, [&] { return inner->AddUser(caller, user); });
}

NET_API_STATUS CScriptedBackend::DeleteUser(const CAccountToken& caller, std::u16string_view name)
{
    return Pass(EBackendCall::DeleteUser, [&] { return inner->DeleteUser(caller, name); });
}

NET_API_STATUS CScriptedBackend::EnumerateGroups(const CAccountToken& caller, EGroupScope scope,
                                                 std::uint32_t afterKey, std::size_t maxCount,
                                                 SPage<SGroupRecord>& page)
{
    return Pass(EBackendCall::EnumerateGroups,
                [&] { return inner->EnumerateGroups(caller, scope, afterKey, maxCount, page); });
}

NET_API_STATUS CScriptedBackend::Logon(std::u16string_view name, const CSecret& password,
                                       SLogonResult& result)
{
    return inner->Logon(name, password, result);
}

NET_API_STATUS CScriptedBackend::SetPasswordByName(std::u16string_view name,
                                                   const CSecret& password)
{
    return inner->SetPasswordByName(name, password);
}

NET_API_STATUS CScriptedBackend::GetAccountGeneration(std::u16string_view name,
                                                      std::uint64_t& generation)
{
    return inner->GetAccountGeneration(name, generation);
}
