// Deleting an account: a confirmation pop-up first, whose OK runs
// "DeleteUser", which deletes at once and reports the outcome.
#pragma once

#include "pages/Page.h"

#include <string_view>

class CAdminExtension;
class CRequestContext;

class CDeleteUserPage : public CPage
{
public:
    ~CDeleteUserPage() override = default;

    // Writes the launch script of the confirmation pop-up as the whole
    // response. Makes no account-store call.
    void ConfirmDelete(CAdminExtension& extension, CRequestContext& ctxt, std::string_view name);

    // Deletes the account and writes the launch script of the outcome as the
    // whole response.
    void DeleteAccount(CAdminExtension& extension, CRequestContext& ctxt, std::string_view name);
};
