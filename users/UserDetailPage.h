// The detail page of one account ("UserDetail"): its name, full name and
// description, its five options as check boxes, and the action buttons that
// send the form to the router "UserDetailOption".
#pragma once

#include "accounts/WideString.h"
#include "pages/Page.h"
#include "platform/netapi/NetApi.h"

#include <cstdint>
#include <string>
#include <string_view>

class CAdminExtension;
class CRequestContext;

class CUserDetailPage : public CPage
{
public:
    ~CUserDetailPage() override = default;

    // Reads the account and writes its page, or, when it cannot be read, the
    // launch script of an "Internal Error" pop-up that leads to the list.
    void ShowUserDetail(CAdminExtension& extension, CRequestContext& ctxt,
                        std::string_view userName);

    // Reads the account at level 3 under name, which it takes over and
    // releases, and fills the members. False when the read failed; the
    // members then keep their values.
    bool LoadUser(CWideString name);

    // The page body from the members; path is the extension path.
    std::string BuildUserDetailBody(std::string_view path) const;

    // What the page shows, as read from the store. Each option is 0 or 1.
    std::string userName;
    std::string fullName;
    std::string comment;
    std::int32_t mustChangePassword = 0;
    std::int32_t cannotChangePassword = 0;
    std::int32_t passwordNeverExpires = 0;
    std::int32_t accountDisabled = 0;
    std::int32_t accountLockedOut = 0;

private:
    void FillFrom(const USER_INFO_3& record);
};
