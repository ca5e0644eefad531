// Saving an account's properties: the "save" action of the detail form.
// Reads the account, replaces its full name, description, must-change
// marker and option bits with the form's values, writes it back and reports
// the outcome in a message pop-up whose OK leads to the account's detail
// page.
#pragma once

#include "pages/Page.h"
#include "platform/netapi/NetApi.h"

#include <string_view>

class CAdminExtension;
class CRequestContext;

class CUserPropertiesPage : public CPage
{
public:
    ~CUserPropertiesPage() override = default;

    // Performs the save and writes the launch script of the outcome as the
    // whole response. An option counts as set only when its value is exactly
    // "on". A locked-out account is unlocked when lockedOut is not "on" (the
    // administrator cleared the box); every flag bit that the form does not
    // control is otherwise written back as read.
    void SaveUserProperties(CAdminExtension& extension, CRequestContext& ctxt,
                            std::string_view username, std::string_view fullname,
                            std::string_view description, std::string_view mustChangePass,
                            std::string_view cannotChangePass, std::string_view neverExpires,
                            std::string_view disabled, std::string_view lockedOut);
};
