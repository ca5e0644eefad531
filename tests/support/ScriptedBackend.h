// An account backend for tests that need result codes the embedded store
// cannot produce (NERR_NotPrimary, NERR_InvalidComputer, NERR_SpeGroupOp,
// NERR_BadPassword, ...): each call kind answers a chosen code; every call
// that is not scripted goes to the inner backend (usually the real embedded
// store), or, without one, succeeds with an empty result (GetUser: a record
// of the asked name). It counts the calls of each kind.
#pragma once

#include "platform/netapi/Backend.h"

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

enum class EAccountCall
{
    EnumerateUsers,
    GetUser,
    SetUser,
    AddUser,
    DeleteUser,
    EnumerateGroups,
};
inline constexpr std::size_t kAccountCallKinds = 6;

class CScriptedBackend final : public IAccountBackend
{
public:
    explicit CScriptedBackend(std::shared_ptr<IAccountBackend> inner = nullptr);

    // Every later call of that kind answers code without reaching the inner
    // backend.
    void Answer(EAccountCall call, NET_API_STATUS code);
    // The same, but the next passFirst calls of that kind still go through:
    // a refusal in the middle of a run of calls.
    void AnswerAfter(EAccountCall call, std::size_t passFirst, NET_API_STATUS code);
    std::size_t Calls(EAccountCall call) const;
    // The account name of the last call that names one, as it arrived.
    std::u16string LastName() const;

    NET_API_STATUS EnumerateUsers(const CAccountToken& caller, DWORD filter, EUserFields fields,
                                  std::uint32_t afterKey, std::size_t maxCount,
                                  CRecordPage<CUserRecord>& page) override;
    NET_API_STATUS GetUser(const CAccountToken& caller, std::u16string_view name,
                           CUserRecord& user) override;
    NET_API_STATUS SetUser(const CAccountToken& caller, std::u16string_view name,
                           const CUserChanges& changes) override;
    NET_API_STATUS AddUser(const CAccountToken& caller, const CNewUser& user) override;
    NET_API_STATUS DeleteUser(const CAccountToken& caller, std::u16string_view name) override;
    NET_API_STATUS EnumerateGroups(const CAccountToken& caller, EGroupScope scope,
                                   std::uint32_t afterKey, std::size_t maxCount,
                                   CRecordPage<CGroupRecord>& page) override;
    NET_API_STATUS Logon(std::u16string_view name, const CSecret& password,
                         CLogonResult& result) override;
    NET_API_STATUS SetPasswordByName(std::u16string_view name, const CSecret& password) override;
    NET_API_STATUS GetAccountGeneration(std::u16string_view name,
                                        std::uint64_t& generation) override;

private:
    // The scripted code of the call, counting it; empty: not scripted.
    std::optional<NET_API_STATUS> Scripted(EAccountCall call, std::u16string_view name = {});

    std::shared_ptr<IAccountBackend> m_inner;
    mutable std::mutex m_lock;
    std::array<std::optional<NET_API_STATUS>, kAccountCallKinds> m_answers{};
    std::array<std::size_t, kAccountCallKinds> m_calls{};
    std::array<std::size_t, kAccountCallKinds> m_passFirst{};
    std::u16string m_lastName;
};
