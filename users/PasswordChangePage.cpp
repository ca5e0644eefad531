/*
 * Sets an account's password in two requests: the first opens a pop-up that asks for it, the
 * second stores it and reports the result. In the second, ChangePassword receives the password as
 * its buffer and the account name as its selection. ChangeUserPassword makes 16-bit copies of
 * both, WritePassword puts the password into the account's record, and the result code then picks
 * the message and the next command from a table. A failed read bypasses that table.
 */
#include "users/PasswordChangePage.h"

#include "accounts/NetBuffer.h"
#include "accounts/WideString.h"
#include "admin/AdminExtension.h"
#include "pages/PopupDialog.h"
#include "users/Outcomes.h"

void CAdminExtension::ChangePassword(CRequestContext& ctxt, std::string_view buffer,
                                     std::string_view selection)
{
    CPasswordChangePage page;
    page.ChangeUserPassword(*this, ctxt, buffer, selection);
}

void CPasswordChangePage::PromptForPassword(CAdminExtension& extension, CRequestContext& ctxt,
                                            std::string_view userName)
{
    CPopupDialog dialog;
    dialog.OpenPasswordDialog(ctxt, "Change Password", "Please enter the new password:", userName,
                              "ChangePassword", extension.GetDllName());
}

namespace
{
struct CPasswordOutcome
{
    NET_API_STATUS code;
    const char* destination;
    CMessage message;
};

// "BACK" returns the main window to the prompt's launch script, which opens
// the password pop-up again.
constexpr std::array kPasswordOutcomes = {
    CPasswordOutcome{
        NERR_Success, "UserDetail", {"<BR>The password for '", "' has been changed.<BR><BR>"}},
    CPasswordOutcome{ERROR_ACCESS_DENIED, "UserDetail", {"<BR>Access is denied.<BR><BR>"}},
    CPasswordOutcome{NERR_InvalidComputer,
                     "UserDetail",
                     {"<BR>An error has occured locating the computer.<BR><BR>"}},
    CPasswordOutcome{
        NERR_NotPrimary,
        "UserDetail",
        {"<BR>This operation can only be performed on a primary domain controller.<BR><BR>"}},
    CPasswordOutcome{NERR_SpeGroupOp,
                     "UserDetail",
                     {"<BR>This operation cannot be performed on this group.<BR><BR>"}},
    CPasswordOutcome{NERR_LastAdmin,
                     "UserDetail",
                     {"<BR>The operation cannot be performed on the last Administrator.<BR><BR>"}},
    CPasswordOutcome{NERR_BadPassword,
                     "BACK",
                     {"The password entered is invalid.<BR>Please try again.<BR><BR>"}},
    CPasswordOutcome{NERR_PasswordTooShort,
                     "BACK",
                     {"The password entered is too short.<BR>Please try again.<BR><BR>"}},
    CPasswordOutcome{NERR_UserNotFound,
                     "UserSelection",
                     {"<BR>An error has occured locating the user.<BR><BR>"}},
};
constexpr CPasswordOutcome kOtherPasswordOutcome{
    0, "UserDetail", {"<BR>An unknown error has occured.<BR><BR>"}};

// Reads the level-1 record and writes it back with the password replaced.
// False when the read failed; code is then the read's result.
bool WritePassword(const CWideString& wideName, CWideString& widePassword, NET_API_STATUS& code)
{
    CNetBuffer buffer;
    // The record is read first because the write at level 1 hands over the whole structure; the
    // fields not touched here go back as they were read.
    code = NetUserGetInfo(nullptr, wideName.Get(), 1, buffer.Receive());
    if (code != NERR_Success || !buffer)
        return false;
    USER_INFO_1* const record = buffer.As<USER_INFO_1>();
    // The record only borrows this pointer, so widePassword must outlive the NetUserSetInfo call.
    // The caller owns it for that reason.
    record->usri1_password = widePassword.Get();
    // From here code is the write's result. The true below says only that the write was attempted;
    // the caller still has to look at code.
    code = NetUserSetInfo(nullptr, wideName.Get(), 1, reinterpret_cast<LPBYTE>(record), nullptr);
    return true;
}
} // namespace

void CPasswordChangePage::ChangeUserPassword(CAdminExtension& extension, CRequestContext& ctxt,
                                             std::string_view password, std::string_view userName)
{
    NET_API_STATUS code = NERR_Success;
    bool found;
    {
        const CWideString wideName(userName);
        CWideString widePassword(password);
        found = WritePassword(wideName, widePassword, code);
    }
    CPopupDialog dialog;
    // A read that reports success but delivers no record also lands here, so the message is fixed
    // and does not depend on code.
    if (!found)
    {
        dialog.OpenMessageDialog(ctxt, "Error",
                                 "<BR>An error has occured locating the user.<BR><BR>", "",
                                 "UserSelection", extension.GetDllName());
        return;
    }
    // Here code comes from the write. NERR_PasswordTooShort, for example, selects a "BACK" row,
    // while NERR_UserNotFound means the account vanished after it was read and leads to
    // "UserSelection".
    const CPasswordOutcome& outcome = FindOutcome(kPasswordOutcomes, code, kOtherPasswordOutcome);
    dialog.OpenMessageDialog(ctxt, "Change Password", outcome.message.Compose(userName), userName,
                             outcome.destination, extension.GetDllName());
}
