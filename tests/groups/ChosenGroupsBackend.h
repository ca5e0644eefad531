// An account backend that holds only groups chosen by a test, in the order
// the test gives them, and can refuse an enumeration from a chosen call on.
// It sits below the real account API, so paging, packing and resume handles
// are those of the dispatcher.
#pragma once

#include "platform/netapi/Backend.h"

#include <memory>
#include <string>
#include <vector>

struct CChosenGroup
{
    std::u16string Name;
    std::u16string Comment;
};

struct CChosenScope
{
    std::vector<CChosenGroup> Groups;
    // From this call of the enumeration on (1 is the first), answer Refusal.
    unsigned RefuseFromCall = 0;
    NET_API_STATUS Refusal = NERR_Success;
    // How often the enumeration was called.
    unsigned Calls = 0;
};

class CChosenGroupsBackend final : public IAccountBackend
{
public:
    CChosenScope Local;
    CChosenScope Global;

    NET_API_STATUS EnumerateGroups(const CAccountToken& caller, EGroupScope scope,
                                   std::uint32_t afterKey, std::size_t maxCount,
                                   CRecordPage<CGroupRecord>& page) override;

    // Nothing but groups lives here.
    NET_API_STATUS EnumerateUsers(const CAccountToken&, DWORD, EUserFields, std::uint32_t,
                                  std::size_t, CRecordPage<CUserRecord>&) override;
    NET_API_STATUS GetUser(const CAccountToken&, std::u16string_view, CUserRecord&) override;
    NET_API_STATUS SetUser(const CAccountToken&, std::u16string_view, const CUserChanges&) override;
    NET_API_STATUS AddUser(const CAccountToken&, const CNewUser&) override;
    NET_API_STATUS DeleteUser(const CAccountToken&, std::u16string_view) override;
    NET_API_STATUS Logon(std::u16string_view, const CSecret&, CLogonResult&) override;
    NET_API_STATUS SetPasswordByName(std::u16string_view, const CSecret&) override;
    NET_API_STATUS GetAccountGeneration(std::u16string_view, std::uint64_t&) override;
};
