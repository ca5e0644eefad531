// An account backend for the result codes that the embedded database never
// gives (a backup domain controller, another computer, a special group, a
// bad password): it passes every call to a real backend, except the calls
// that a test has scripted, which answer the chosen code without reaching it.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "platform/netapi/Backend.h"

enum class EBackendCall
{
    EnumerateUsers,
    GetUser,
    SetUser,
    AddUser,
    DeleteUser,
    EnumerateGroups,
};

// The answers, shared between the test and the installed backend.
class CBackendScript
{
public:
    // From now on every call of that kind answers code, once passFirst more
    // of them have been passed on.
    void Answer(EBackendCall call, NET_API_STATUS code, int passFirst = 0);
    // Back to passing the call on.
    void Clear(EBackendCall call);
    // The scripted code, if any, and how many calls of that kind arrived.
    bool Scripted(EBackendCall call, NET_API_STATUS& code);
    int Calls(EBackendCall call);

private:
    std::mutex lock;
    struct SAnswer
    {
        NET_API_STATUS Code;
        int PassFirst;
    };
    std::map<EBackendCall, SAnswer> answers;
    std::map<EBackendCall, int> calls;
};

class CScriptedBackend : public AccountBackend
{
public:
    CScriptedBackend(std::unique_ptr<AccountBackend> inner, std::shared_ptr<CBackendScript> script);

    NET_API_STATUS EnumerateUsers(const CAccountToken& caller, DWORD filter, EUserFields fields,
                                  std::uint32_t afterKey, std::size_t maxCount,
                                  SPage<SUserRecord>& page) override;
    NET_API_STATUS GetUser(const CAccountToken& caller, std::u16string_view name,
                           SUserRecord& user) override;
    NET_API_STATUS SetUser(const CAccountToken& caller, std::u16string_view name,
                           const SUserChanges& changes) override;
    NET_API_STATUS AddUser(const CAccountToken& caller, const SNewUser& user) override;
    NET_API_STATUS DeleteUser(const CAccountToken& caller, std::u16string_view name) override;
    NET_API_STATUS EnumerateGroups(const CAccountToken& caller, EGroupScope scope,
                                   std::uint32_t afterKey, std::size_t maxCount,
                                   SPage<SGroupRecord>& page) override;
    NET_API_STATUS Logon(std::u16string_view name, const CSecret& password,
                         SLogonResult& result) override;
    NET_API_STATUS SetPasswordByName(std::u16string_view name, const CSecret& password) override;
    NET_API_STATUS GetAccountGeneration(std::u16string_view name,
                                        std::uint64_t& generation) override;

private:
    template <class Call> NET_API_STATUS Pass(EBackendCall kind, Call call);

    std::unique_ptr<AccountBackend> inner;
    std::shared_ptr<CBackendScript> script;
};
