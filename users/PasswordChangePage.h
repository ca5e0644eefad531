// Setting an account's password. The detail form's "password" action opens
// the password pop-up (PromptForPassword); the pop-up's pages are
// CPopupDialog::WritePasswordPage and CPopupDialog::CheckPasswords; the
// pop-up hands the password over to the main window's "ChangePassword",
// which ChangeUserPassword performs. The password travels only in POST
// bodies.
#pragma once

#include "pages/Page.h"

#include <string_view>

class CAdminExtension;
class CRequestContext;

class CPasswordChangePage : public CPage
{
public:
    ~CPasswordChangePage() override = default;

    // Writes the launch script of the password pop-up for the account as the
    // whole response. Makes no account-store call.
    void PromptForPassword(CAdminExtension& extension, CRequestContext& ctxt,
                           std::string_view userName);

    // Puts password into the account's level-1 record, writes it back and
    // reports the outcome in a message pop-up (the whole response). Throws
    // std::bad_alloc when memory for a 16-bit copy cannot be had; the store
    // is then not called.
    void ChangeUserPassword(CAdminExtension& extension, CRequestContext& ctxt,
                            std::string_view password, std::string_view userName);
};
